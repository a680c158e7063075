// The system clipboard in plain-text form, converted between the system code page
// (CR LF breaks) and Qt's UTF-16 (LF breaks).
#include "vcl/Clipboard.h"

#include "core/CodePage.h"
#include "vcl/Strings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include <utility>

namespace {

// Undecodable bytes become U+FFFD: other programs cannot take our escape units.
QString ForDesktop(std::string_view text)
{
    QString result = FromCodePage(text, true);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

std::string FromDesktop(const QString& text)
{
    // Lone surrogates cannot come from a well-formed clipboard; should one come,
    // it is no byte of ours and is pasted as "?" like any other stranger.
    QString cleaned = text;
    for (QChar& unit : cleaned)
        if (core::IsEscapedByte(unit.unicode()))
            unit = QLatin1Char('?');
    return ToCodePage(cleaned);
}

void SetText(std::string_view text, QClipboard::Mode mode)
{
    auto* mime = new QMimeData;
    mime->setText(ForDesktop(text));
    QGuiApplication::clipboard()->setMimeData(mime, mode);
}

std::string GetText(QClipboard::Mode mode)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime || !mime->hasText())
        return {};
    return FromDesktop(mime->text());
}

// A PRIMARY offer whose text is made when it is asked for: selecting all of a
// huge text must not copy it on every move of the caret.
class TLazyTextMime : public QMimeData {
public:
    explicit TLazyTextMime(std::function<std::string()> provider) : FProvider(std::move(provider)) {}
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
        const QString text = ForDesktop(FProvider());
        if (type.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }

private:
    std::function<std::string()> FProvider;
};

} // namespace

void TClipboard::OfferPrimary(std::function<std::string()> provider)
{
    if (!SupportsPrimary())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsSelection() && dynamic_cast<const TLazyTextMime*>(clipboard->mimeData(QClipboard::Selection)))
        return;
    clipboard->setMimeData(new TLazyTextMime(std::move(provider)), QClipboard::Selection);
}

void TClipboard::SetAsText(std::string_view text)
{
    SetText(text, QClipboard::Clipboard);
}

bool TClipboard::HasText()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText();
}

std::string TClipboard::AsText()
{
    return GetText(QClipboard::Clipboard);
}

bool TClipboard::SupportsPrimary()
{
    return QGuiApplication::clipboard()->supportsSelection();
}

void TClipboard::SetPrimary(std::string_view text)
{
    if (SupportsPrimary())
        SetText(text, QClipboard::Selection);
}

std::string TClipboard::PrimaryText()
{
    return SupportsPrimary() ? GetText(QClipboard::Selection) : std::string();
}
