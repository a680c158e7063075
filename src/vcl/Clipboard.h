// The system clipboard as the editing area uses it: plain text only, bytes in the
// editing area's code page on our side, UTF-8 text/plain with LF line breaks on
// the desktop's side. On X11 the PRIMARY selection is served the same way.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TCodePage;
}

class QObject;

class TClipboard {
public:
    // Puts text (bytes in codePage, CR LF breaks) on the clipboard as plain text
    // with LF breaks; undecodable bytes go out as U+FFFD.
    static void SetAsText(std::string_view text, const core::TCodePage& codePage);
    // The same for a text held in pieces (the editing area's blocks, in order),
    // converted straight from them.
    static void SetAsText(std::span<const std::string_view> pieces, const core::TCodePage& codePage);
    // True when the clipboard offers text. On X11, when another program holds
    // the clipboard, the answer is what its owner said of its forms (TARGETS)
    // when it took the clipboard, asked in the background: this never waits for
    // the owner, and says no while the owner has not answered.
    static bool HasText();
    // Starts listening for the clipboard's owners on X11, so that HasText knows
    // the answer by the time it is asked; nothing elsewhere.
    static void WatchTargets();
    // The clipboard's text in codePage, "?" for what it cannot hold; line breaks
    // are left as they came (pasting turns them into CR LF). Empty when the
    // clipboard offers no text.
    static std::string AsText(const core::TCodePage& codePage);

    // The PRIMARY selection of X11; both do nothing where there is none.
    static bool SupportsPrimary();
    static void SetPrimary(std::string_view text, const core::TCodePage& codePage);
    // Offers PRIMARY for owner without copying anything now: provider is asked for
    // the text (bytes in codePage, as pieces in order that stay valid while they
    // are converted) only when another program pastes it, and only while owner
    // lives: codePage must live as long as owner. Does nothing while owner's
    // offer stands.
    static void OfferPrimary(const QObject* owner, std::function<std::vector<std::string_view>()> provider,
                             const core::TCodePage& codePage);
    static std::string PrimaryText(const core::TCodePage& codePage);

    // The text of the clipboard (primary: of PRIMARY) in codePage, as AsText
    // gives it, handed to done. Where the text is at hand (our own process
    // holds it, or the platform is not X11) done runs before this returns, and
    // the result is false. On X11, from another program, the text is read
    // without blocking and done runs later from the event loop (empty when the
    // owner gave nothing within its time, or a text that cannot fit room bytes
    // of codePage however the conversion shrinks it); the result is true. A
    // pending read ends without calling done when context is destroyed, or when
    // CancelRequests(context) is called.
    static bool RequestText(bool primary, const core::TCodePage& codePage, std::size_t room, QObject* context,
                            std::function<void(std::string text)> done);
    static void CancelRequests(QObject* context);
};
