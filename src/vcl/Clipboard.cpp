// The system clipboard in plain-text form, converted between the editing area's
// code page (CR LF breaks) and Qt's UTF-16 (LF breaks).
#include "vcl/Clipboard.h"

#include "core/CodePage.h"
#include "vcl/Strings.h"
#include "vcl/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A lone surrogate cannot come from a well-formed clipboard; should one come, it
// is no byte of ours and is pasted as "?" like any other stranger.
std::string FromDesktop(const QString& text, const core::TCodePage& codePage)
{
    return ForeignToCodePage(text, codePage);
}

void SetText(std::span<const std::string_view> pieces, const core::TCodePage& codePage, QClipboard::Mode mode)
{
    // Undecodable bytes go out as U+FFFD: other programs cannot take our marks.
    auto* mime = new QMimeData;
    mime->setText(ToDesktopText(pieces, codePage));
    QGuiApplication::clipboard()->setMimeData(mime, mode);
}

std::string GetText(const core::TCodePage& codePage, QClipboard::Mode mode)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime || !mime->hasText())
        return {};
    return FromDesktop(mime->text(), codePage);
}

// A PRIMARY offer whose text is made when it is asked for: selecting all of a
// huge text must not copy it on every move of the caret. The offer may outlive
// the area that made it (the clipboard keeps it), and the area's code page lives
// only as long as the area: both are reached only while the owner is alive.
class TLazyTextMime : public QMimeData {
public:
    TLazyTextMime(const QObject* owner, std::function<std::vector<std::string_view>()> provider,
                  const core::TCodePage& codePage)
        : FOwner(owner), FProvider(std::move(provider)), FCodePage(&codePage)
    {
    }
    // True while owner, alive, stands behind this offer.
    bool OfferedBy(const QObject* owner) const { return FOwner && FOwner == owner; }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mimeType) const override
    {
        return mimeType == QLatin1String("text/plain");
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String("text/plain") || !FProvider)
            return {};
        // An owner that is gone took its text and its code page with it.
        QString text;
        if (FOwner) {
            const std::vector<std::string_view> pieces = FProvider();
            if (!pieces.empty())
                text = ToDesktopText(pieces, *FCodePage);
        }
        if (type.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }

private:
    QPointer<const QObject> FOwner;
    std::function<std::vector<std::string_view>()> FProvider;
    const core::TCodePage* FCodePage;   // the owner's: used only while FOwner is alive
};

} // namespace

void TClipboard::OfferPrimary(const QObject* owner, std::function<std::vector<std::string_view>()> provider,
                              const core::TCodePage& codePage)
{
    if (!SupportsPrimary())
        return;
    // The offer of an editing area stands while its selection changes; one left
    // by an area that is gone, or by another one, gives way.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto* standing = dynamic_cast<const TLazyTextMime*>(clipboard->mimeData(QClipboard::Selection));
    if (clipboard->ownsSelection() && standing && standing->OfferedBy(owner))
        return;
    clipboard->setMimeData(new TLazyTextMime(owner, std::move(provider), codePage), QClipboard::Selection);
}

void TClipboard::SetAsText(std::string_view text, const core::TCodePage& codePage)
{
    SetText(std::span<const std::string_view>(&text, 1), codePage, QClipboard::Clipboard);
}

void TClipboard::SetAsText(std::span<const std::string_view> pieces, const core::TCodePage& codePage)
{
    SetText(pieces, codePage, QClipboard::Clipboard);
}

bool TClipboard::HasText()
{
    if (!QGuiApplication::clipboard()->ownsClipboard() && TX11SelectionReader::Available()) {
        TX11ClipboardTargets* targets = TX11ClipboardTargets::Instance();
        return targets && targets->OffersText();
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText();
}

std::string TClipboard::AsText(const core::TCodePage& codePage)
{
    return GetText(codePage, QClipboard::Clipboard);
}

bool TClipboard::SupportsPrimary()
{
    return QGuiApplication::clipboard()->supportsSelection();
}

void TClipboard::SetPrimary(std::string_view text, const core::TCodePage& codePage)
{
    if (SupportsPrimary())
        SetText(std::span<const std::string_view>(&text, 1), codePage, QClipboard::Selection);
}

std::string TClipboard::PrimaryText(const core::TCodePage& codePage)
{
    return SupportsPrimary() ? GetText(codePage, QClipboard::Selection) : std::string();
}

void TClipboard::WatchTargets()
{
    if (TX11SelectionReader::Available())
        TX11ClipboardTargets::Instance();
}

bool TClipboard::RequestText(bool primary, const core::TCodePage& codePage, std::size_t room, QObject* context,
                             std::function<void(std::string text)> done)
{
    if (primary && !SupportsPrimary()) {
        done(std::string());
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool ours = primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (ours || !TX11SelectionReader::Available()) {
        done(GetText(codePage, primary ? QClipboard::Selection : QClipboard::Clipboard));
        return false;
    }
    // The reader belongs to context and is gone with it, and so is done.
    // Each byte of Latin-1 is one character, and every character becomes at
    // least one byte ("?" where the code page has none). So does each byte of
    // UTF-8 in a UTF-8 code page (a byte that is no character becomes U+FFFD,
    // three bytes); in any other, a character of up to four bytes may become
    // one byte.
    const std::size_t utf8Shrink = codePage.GetKind() == core::TCodePage::Kind::Utf8 ? 1 : 4;
    const std::size_t most = std::numeric_limits<std::size_t>::max() / utf8Shrink;
    const TX11SelectionReader::TRoom bytes{std::min(room, most) * utf8Shrink, room};
    new TX11SelectionReader(
        primary, bytes,
        [done = std::move(done), &codePage](bool got, const QString& text) {
            done(got ? FromDesktop(text, codePage) : std::string());
        },
        context);
    return true;
}

void TClipboard::CancelRequests(QObject* context)
{
    for (TX11SelectionReader* reader : context->findChildren<TX11SelectionReader*>(Qt::FindDirectChildrenOnly))
        delete reader;
}
