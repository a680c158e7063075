// Icons and type names for listed files, from their names and modes only.
#include "vcl/FileIconProvider.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStyle>

#include <sys/stat.h>

namespace {

enum class TFileKind { Missing, Folder, Regular, Pipe, CharacterDevice, BlockDevice, Socket };

// What the file is, from its mode: stat follows a symbolic link to what it names,
// and a link that names nothing counts as a file. Neither call opens the file.
TFileKind KindOf(const QFileInfo& info)
{
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 && ::lstat(path.constData(), &status) != 0)
        return TFileKind::Missing;
    if (S_ISDIR(status.st_mode))
        return TFileKind::Folder;
    if (S_ISFIFO(status.st_mode))
        return TFileKind::Pipe;
    if (S_ISCHR(status.st_mode))
        return TFileKind::CharacterDevice;
    if (S_ISBLK(status.st_mode))
        return TFileKind::BlockDevice;
    if (S_ISSOCK(status.st_mode))
        return TFileKind::Socket;
    return TFileKind::Regular;
}

// The type that the file's name suggests (its extension, or a well-known whole
// name such as Makefile); invalid when the name suggests none. mimeTypesForFileName
// matches the name against the known patterns and never looks inside the file.
QMimeType TypeByName(const QFileInfo& info)
{
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
    return types.isEmpty() ? QMimeType() : types.first();
}

} // namespace

QIcon TFileIconProvider::icon(IconType type) const
{
    const QIcon themed = QAbstractFileIconProvider::icon(type);
    if (!themed.isNull() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return themed;
    QStyle::StandardPixmap standard = QStyle::SP_FileIcon;
    switch (type) {
    case Computer: standard = QStyle::SP_ComputerIcon; break;
    case Desktop: standard = QStyle::SP_DesktopIcon; break;
    case Trashcan: standard = QStyle::SP_TrashIcon; break;
    case Network: standard = QStyle::SP_DriveNetIcon; break;
    case Drive: standard = QStyle::SP_DriveHDIcon; break;
    case Folder: standard = QStyle::SP_DirIcon; break;
    case File: standard = QStyle::SP_FileIcon; break;
    }
    return QApplication::style()->standardIcon(standard);
}

QIcon TFileIconProvider::icon(const QFileInfo& info) const
{
    switch (KindOf(info)) {
    case TFileKind::Folder:
        return icon(QAbstractFileIconProvider::Folder);
    case TFileKind::Regular:
        if (const QMimeType type = TypeByName(info); type.isValid())
            return QIcon::fromTheme(type.iconName(),
                                    QIcon::fromTheme(type.genericIconName(), icon(QAbstractFileIconProvider::File)));
        return icon(QAbstractFileIconProvider::File);
    default:
        return icon(QAbstractFileIconProvider::File);
    }
}

QString TFileIconProvider::type(const QFileInfo& info) const
{
    switch (KindOf(info)) {
    case TFileKind::Folder:
        return QStringLiteral("Folder");
    case TFileKind::Pipe:
        return QStringLiteral("Pipe");
    case TFileKind::CharacterDevice:
        return QStringLiteral("Character Device");
    case TFileKind::BlockDevice:
        return QStringLiteral("Block Device");
    case TFileKind::Socket:
        return QStringLiteral("Socket");
    case TFileKind::Missing:
    case TFileKind::Regular:
        break;
    }
    if (const QMimeType type = TypeByName(info); type.isValid() && !type.comment().isEmpty())
        return type.comment();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
}
