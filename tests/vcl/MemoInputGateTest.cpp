// The input gate on its own, with an area that writes down what it is asked to
// do: nothing waits while no paste does; during a wait every kind of input is
// held back and comes out in the order it went in, the events as they were;
// Escape gives the wait up; a replayed command that begins another wait keeps
// the rest waiting; the window's commands wait too, and not beyond the gate.
#include "vcl/MemoInputGate.h"

#include "vcl/Classes.h"
#include "vcl/Dispatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using core::TEditCommand;

// An area that records what the gate hands it, one line each.
class TRecordingArea : public TGatedArea {
public:
    void ReplayEvent(QEvent& event) override
    {
        std::string line = "event " + std::to_string(static_cast<int>(event.type()));
        if (event.type() == QEvent::KeyPress)
            line += " key " + static_cast<QKeyEvent&>(event).text().toStdString();
        if (auto* mouse = dynamic_cast<QMouseEvent*>(&event))
            line += " at " + std::to_string(mouse->position().toPoint().x()) + "," +
                    std::to_string(mouse->position().toPoint().y());
        Log.push_back(line);
    }
    void ReplayCommand(TEditCommand command, bool extend) override
    {
        Log.push_back("command " + std::to_string(static_cast<int>(command)) + (extend ? " extend" : ""));
        if (OnCommand)
            OnCommand(command);
    }
    void ReplayTyped(const std::string& bytes) override { Log.push_back("typed " + bytes); }
    void GiveUpWait() override { Log.push_back("give up"); }

    std::vector<std::string> Log;
    std::function<void(TEditCommand)> OnCommand;
};

QKeyEvent Key(Qt::Key key, const char* text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
}

QMouseEvent Mouse(QEvent::Type type, QPoint at)
{
    return QMouseEvent(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

class MemoInputGate : public ::testing::Test {
protected:
    TRecordingArea Area;
    TMemoInputGate Gate{Area};
};

TEST_F(MemoInputGate, WithoutAWaitEveryKindOfInputActsAtOnce)
{
    const QKeyEvent key = Key(Qt::Key_X, "x");
    const QMouseEvent press = Mouse(QEvent::MouseButtonPress, QPoint(5, 6));
    const QKeyEvent escape = Key(Qt::Key_Escape, "");
    bool called = false;
    EXPECT_TRUE(Gate.Admit(&key));
    EXPECT_TRUE(Gate.Admit(&press));
    EXPECT_TRUE(Gate.Admit(&escape));
    EXPECT_TRUE(Gate.Admit(TMemoInputGate::TCommand{TEditCommand::Undo, false}));
    EXPECT_TRUE(Gate.Admit(TMemoInputGate::TTyped{"\t"}));
    EXPECT_TRUE(Gate.Admit(std::function<void()>([&] { called = true; })));
    Gate.Replay();
    EXPECT_FALSE(called);   // an admitted call is its caller's to run
    EXPECT_TRUE(Area.Log.empty());
}

TEST_F(MemoInputGate, DuringAWaitEveryKindWaitsAndComesOutInOrderAsItWent)
{
    Gate.Begin(7);
    EXPECT_TRUE(Gate.Waiting());
    EXPECT_EQ(Gate.WaitAt(), std::optional<std::size_t>(7));
    {
        // The events are kept as copies: the originals are gone before the replay.
        const QKeyEvent key = Key(Qt::Key_A, "a");
        const QMouseEvent press = Mouse(QEvent::MouseButtonPress, QPoint(10, 20));
        const QMouseEvent twice = Mouse(QEvent::MouseButtonDblClick, QPoint(30, 40));
        EXPECT_FALSE(Gate.Admit(&key));
        EXPECT_FALSE(Gate.Admit(&press));
        EXPECT_FALSE(Gate.Admit(TMemoInputGate::TCommand{TEditCommand::SelectAll, true}));
        EXPECT_FALSE(Gate.Admit(TMemoInputGate::TTyped{"\t"}));
        EXPECT_FALSE(Gate.Admit(std::function<void()>([this] { Area.Log.push_back("held call"); })));
        EXPECT_FALSE(Gate.Admit(&twice));
    }
    EXPECT_TRUE(Area.Log.empty());
    Gate.End();
    EXPECT_FALSE(Gate.Waiting());
    EXPECT_EQ(Gate.WaitAt(), std::nullopt);
    Gate.Replay();
    const std::vector<std::string> expected = {
        "event " + std::to_string(QEvent::KeyPress) + " key a",
        "event " + std::to_string(QEvent::MouseButtonPress) + " at 10,20",
        "command " + std::to_string(static_cast<int>(TEditCommand::SelectAll)) + " extend",
        "typed \t",
        "held call",
        "event " + std::to_string(QEvent::MouseButtonDblClick) + " at 30,40",
    };
    EXPECT_EQ(Area.Log, expected);
    // Nothing is replayed twice.
    Gate.Replay();
    EXPECT_EQ(Area.Log.size(), expected.size());
}

TEST_F(MemoInputGate, EscapeAloneGivesTheWaitUpAndIsNotKept)
{
    Gate.Begin(std::nullopt);
    const QKeyEvent escape = Key(Qt::Key_Escape, "");
    const QKeyEvent shiftEscape = Key(Qt::Key_Escape, "", Qt::ShiftModifier);
    EXPECT_FALSE(Gate.Admit(&escape));
    EXPECT_EQ(Area.Log, std::vector<std::string>{"give up"});
    EXPECT_FALSE(Gate.Admit(&shiftEscape));
    Gate.End();
    Gate.Replay();
    ASSERT_EQ(Area.Log.size(), 2u);
    EXPECT_EQ(Area.Log[1], "event " + std::to_string(QEvent::KeyPress) + " key ");
}

TEST_F(MemoInputGate, AReplayedPasteThatWaitsAgainKeepsTheRestWaitingBehindIt)
{
    // The second paste waits in its turn: what came after it waits for that one.
    Area.OnCommand = [this](TEditCommand command) {
        if (command == TEditCommand::Paste)
            Gate.Begin(std::nullopt);
    };
    Gate.Begin(std::nullopt);
    EXPECT_FALSE(Gate.Admit(TMemoInputGate::TCommand{TEditCommand::Paste, false}));
    EXPECT_FALSE(Gate.Admit(TMemoInputGate::TTyped{"after"}));
    Gate.End();
    Gate.Replay();
    ASSERT_EQ(Area.Log.size(), 1u);
    EXPECT_TRUE(Gate.Waiting());
    // Input that comes now lines up behind what still waits.
    EXPECT_FALSE(Gate.Admit(TMemoInputGate::TTyped{"later"}));
    Gate.End();
    Gate.Replay();
    const std::vector<std::string> expected = {
        "command " + std::to_string(static_cast<int>(TEditCommand::Paste)), "typed after", "typed later"};
    EXPECT_EQ(Area.Log, expected);
}

TEST_F(MemoInputGate, TheWindowsCommandsWaitOnceTheWaitShowsAndRunAtOnceWithoutTheGate)
{
    int ran = 0;
    const TNotifyEvent command = [&](TObject*) { ++ran; };
    {
        TRecordingArea area;
        TMemoInputGate gate(area);
        gate.Begin(std::nullopt);
        gate.Show();
        EXPECT_NE(QApplication::overrideCursor(), nullptr);   // the busy pointer
        DispatchCommand(command, nullptr);
        EXPECT_EQ(ran, 0);
        gate.End();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        gate.Replay();
        EXPECT_EQ(ran, 1);
        // No wait: the holder lets it run.
        DispatchCommand(command, nullptr);
        EXPECT_EQ(ran, 2);
        gate.Begin(std::nullopt);
    }
    // The gate went while it still waited: the holder it left reaches nothing.
    DispatchCommand(command, nullptr);
    EXPECT_EQ(ran, 3);
    SetCommandHolder(nullptr);
}

} // namespace
