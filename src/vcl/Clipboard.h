// The system clipboard as the editing area uses it: plain text only, bytes in the
// system code page on our side, UTF-8 text/plain with LF line breaks on the
// desktop's side. On X11 the PRIMARY selection is served the same way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class TClipboard {
public:
    // Puts text (bytes in the system code page, CR LF breaks) on the clipboard as
    // plain text with LF breaks; undecodable bytes go out as U+FFFD.
    static void SetAsText(std::string_view text);
    // True when the clipboard offers text.
    static bool HasText();
    // The clipboard's text in the system code page, "?" for what it cannot hold;
    // line breaks are left as they came (pasting turns them into CR LF). Empty
    // when the clipboard offers no text.
    static std::string AsText();

    // The PRIMARY selection of X11; both do nothing where there is none.
    static bool SupportsPrimary();
    static void SetPrimary(std::string_view text);
    // Offers PRIMARY without copying anything now: provider is asked for the text
    // (bytes in the system code page) only when another program pastes it. Does
    // nothing while our offer stands.
    static void OfferPrimary(std::function<std::string()> provider);
    static std::string PrimaryText();
};
