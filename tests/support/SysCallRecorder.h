// A hook on the file layer's system-call seam for tests and the file-writer fuzz
// target: it writes down every call in order, each as one short line with names
// shown relative to one folder, and makes chosen calls fail with a chosen errno
// or answers a chosen sysconf with a chosen value.
#pragma once

#include "core/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testref {

class TSysCallRecorder : public core::sys::TSysCallHook {
public:
    // Names under folder are shown without it; the folder itself is ".", and the
    // marked temporary beside a file (".file.txt.redaktor-tmp-Ab3xZ9") is shown as
    // "file.txt.~".
    explicit TSysCallRecorder(std::string folder) : FFolder(std::move(folder)) {}

    // Makes the call with this number (counted from 0) fail with error.
    void FailAt(std::size_t index, int error) { FFailures[index] = error; }
    // Makes every call of this kind fail with error from its next use on.
    void FailEvery(core::sys::TCall call, int error) { FFailEvery[call] = error; }
    // Makes every open with O_TMPFILE fail, as on a file system without unnamed
    // files (FUSE, many network file systems).
    void RefuseUnnamedFiles(int error = EOPNOTSUPP) { FUnnamedRefusal = error; }
    // Makes every call for which refusal answers an errno other than 0 fail with
    // it: a file system that refuses some uses of a call and not others.
    void FailWhen(std::function<int(const core::sys::TCallInfo&)> refusal) { FRefusal = std::move(refusal); }
    // Runs action once, just before a call of this kind is made, the first one or
    // the one after skip others: another program doing something at exactly that
    // moment.
    void Meanwhile(core::sys::TCall call, std::function<void()> action, int skip = 0)
    {
        FMeanwhile[call] = {skip, std::move(action)};
    }

    // Answers every sysconf of this name with value instead of asking the system
    // (a sysconf that a failure is set for still fails).
    void AnswerSysconf(int name, long value) { FSysconfAnswers[name] = value; }

    bool Answer(const core::sys::TCallInfo& info, long long& result) override
    {
        auto it = FSysconfAnswers.find(static_cast<int>(info.Arg));
        if (info.Call != core::sys::TCall::Sysconf || it == FSysconfAnswers.end())
            return false;
        result = it->second;
        FLines.back() += " -> answered";
        return true;
    }

    int Before(const core::sys::TCallInfo& info) override
    {
        const std::size_t index = FLines.size();
        std::string line = core::sys::CallName(info.Call);
        if (info.Fd >= 0)
            line += " " + NameOfFd(info.Fd);
        if (info.Path)
            line += " " + Show(info.Path);
        if (info.Path2)
            line += " " + Show(info.Path2);
        if (info.Call == core::sys::TCall::Open && (info.Arg & O_TMPFILE) == O_TMPFILE)
            line += " O_TMPFILE";
        if (info.Call == core::sys::TCall::Fcntl)
            line += FcntlName(info.Arg);
        if (info.Call == core::sys::TCall::Sysconf)
            line += SysconfName(info.Arg);
        int error = 0;
        if (auto it = FFailures.find(index); it != FFailures.end())
            error = it->second;
        else if (auto every = FFailEvery.find(info.Call); every != FFailEvery.end())
            error = every->second;
        else if (FUnnamedRefusal != 0 && info.Call == core::sys::TCall::Open && (info.Arg & O_TMPFILE) == O_TMPFILE)
            error = FUnnamedRefusal;
        else if (FRefusal)
            error = FRefusal(info);
        if (auto action = FMeanwhile.find(info.Call); action != FMeanwhile.end() && action->second.first-- == 0) {
            std::function<void()> run = std::move(action->second.second);
            FMeanwhile.erase(action);
            run();
        }
        if (error != 0)
            line += " -> fails";
        FLines.push_back(line);
        FPendingOpen = info.Call == core::sys::TCall::Open ? Show(info.Path) : std::string();
        return error;
    }

    void After(const core::sys::TCallInfo& info, long long result, int) override
    {
        if (info.Call == core::sys::TCall::Open && result >= 0)
            FFdNames[static_cast<int>(result)] =
                (info.Arg & O_TMPFILE) == O_TMPFILE ? "(unnamed in " + FPendingOpen + ")" : FPendingOpen;
    }

    const std::vector<std::string>& Lines() const { return FLines; }

private:
    std::string NameOfFd(int fd) const
    {
        auto it = FFdNames.find(fd);
        return it == FFdNames.end() ? "fd" + std::to_string(fd) : it->second;
    }

    static std::string FcntlName(long long command)
    {
        switch (command) {
        case F_GETFL: return " F_GETFL";
        case F_SETFL: return " F_SETFL";
        case F_SETLEASE: return " F_SETLEASE";
        case F_GETLEASE: return " F_GETLEASE";
        case F_SETSIG: return " F_SETSIG";
        default: return " " + std::to_string(command);
        }
    }

    static std::string SysconfName(long long name)
    {
        switch (name) {
        case _SC_AVPHYS_PAGES: return " _SC_AVPHYS_PAGES";
        case _SC_PAGESIZE: return " _SC_PAGESIZE";
        default: return " " + std::to_string(name);
        }
    }

    std::string Show(const std::string& path) const
    {
        std::string name = path;
        if (name.rfind("/proc/self/fd/", 0) == 0)
            return "/proc/self/fd/N";
        if (name == FFolder)
            return ".";
        if (name.rfind(FFolder + "/", 0) == 0)
            name = name.substr(FFolder.size() + 1);
        // A leading dot, the writer's mark and a random six-letter tail make the
        // temporary name of a save.
        const std::string mark = ".redaktor-tmp-";
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        const std::string base = name.substr(folder.size());
        if (base.size() > 1 + mark.size() + 6 && base.front() == '.' &&
            base.compare(base.size() - 6 - mark.size(), mark.size(), mark) == 0)
            return folder + base.substr(1, base.size() - 7 - mark.size()) + ".~";
        return name;
    }

    std::string FFolder;
    std::vector<std::string> FLines;
    std::map<std::size_t, int> FFailures;
    std::map<core::sys::TCall, int> FFailEvery;
    std::map<int, long> FSysconfAnswers;
    std::map<int, std::string> FFdNames;
    std::map<core::sys::TCall, std::pair<int, std::function<void()>>> FMeanwhile;
    std::function<int(const core::sys::TCallInfo&)> FRefusal;
    int FUnnamedRefusal = 0;
    std::string FPendingOpen;
};

} // namespace testref
