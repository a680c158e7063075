// Names on disk that are not valid UTF-8: their codec with the program's marks, and
// the dialogs' rows for the entries Qt leaves out of a folder.
#include "vcl/FileNames.h"

#include "core/CodePage.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

QString NameFromBytes(std::string_view bytes)
{
    std::u16string units;
    core::TCodePage::Utf8().Decode(bytes, units);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

std::string NameToBytes(const QString& name)
{
    return core::TCodePage::Utf8().Encode(
        std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size())));
}

QString ShownName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown.at(i).unicode();
        // The low half of a valid pair is a character's, not a mark.
        if (core::IsEscapedByte(unit) && !(i > 0 && QChar::isHighSurrogate(shown.at(i - 1).unicode())))
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

bool IsDecodableName(std::string_view bytes)
{
    // The test Qt makes before it lists an entry: the name must come back whole.
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

namespace {

// The entries of a folder whose names Qt cannot hold, folders left out. An entry
// that stat cannot follow (a dangling link) is listed as Qt lists one.
template <class TEntry>
QList<TEntry> ReadUndecodable(const QString& folder)
{
    QList<TEntry> entries;
    const std::string path = NameToBytes(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir)
        return entries;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name(item->d_name);
        if (name == "." || name == ".." || IsDecodableName(name))
            continue;
        TEntry entry;
        entry.Name = NameFromBytes(name);
        struct stat info {};
        // fstatat never opens the entry, so a FIFO or a device is only looked at.
        if (::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            entry.Known = true;
            entry.Size = static_cast<qint64>(info.st_size);
            entry.Modified = static_cast<qint64>(info.st_mtim.tv_sec);
        }
        entries.append(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return entries;
}

} // namespace

void TUndecodedNamesModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    if (QAbstractItemModel* old = this->sourceModel())
        disconnect(old, nullptr, this, nullptr);
    // The base class resets this model, so the added rows go with the reset.
    FShown.clear();
    FRead.clear();
    FFolder.clear();
    FFolderIndex = QPersistentModelIndex();
    QIdentityProxyModel::setSourceModel(sourceModel);
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel);
    if (!files)
        return;
    disconnect(files, &QAbstractItemModel::layoutAboutToBeChanged, this, nullptr);
    disconnect(files, &QAbstractItemModel::layoutChanged, this, nullptr);
    connect(files, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint) {
                SourceLayoutAboutToBeChanged(parents, hint);
            });
    connect(files, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint) {
                SourceLayoutChanged(parents, hint);
            });
    // Queued: the rows change only once the source model is done with its own
    // change, never in the middle of it.
    const auto reread = [this] {
        FRead.clear();
        FFolder.clear();
        Refresh();
    };
    connect(files, &QFileSystemModel::rootPathChanged, this, reread, Qt::QueuedConnection);
    connect(files, &QAbstractItemModel::modelReset, this, reread, Qt::QueuedConnection);
    // The folder was listed (again, after a change that the watcher saw).
    connect(files, &QFileSystemModel::directoryLoaded, this, [this, reread](const QString& path) {
        if (!FFolder.isEmpty() && QDir(path) == QDir(FFolder))
            reread();
    }, Qt::QueuedConnection);
    Refresh();
}

QList<QPersistentModelIndex> TUndecodedNamesModel::ProxyParents(const QList<QPersistentModelIndex>& sourceParents) const
{
    QList<QPersistentModelIndex> parents;
    parents.reserve(sourceParents.size());
    for (const QPersistentModelIndex& parent : sourceParents)
        parents << (parent.isValid() ? QPersistentModelIndex(mapFromSource(parent)) : QPersistentModelIndex());
    return parents;
}

void TUndecodedNamesModel::SourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& sourceParents,
                                                        QAbstractItemModel::LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged(ProxyParents(sourceParents), hint);
    FLayoutIndexes = persistentIndexList();
    FLayoutKept.clear();
    const int sourceRows = SourceRows();
    for (const QModelIndex& index : std::as_const(FLayoutIndexes)) {
        TKept kept;
        if (IsAdded(index)) {
            kept.Added = index.row() - sourceRows;
            kept.Column = index.column();
        } else {
            kept.Source = mapToSource(index);
        }
        FLayoutKept << kept;
    }
}

void TUndecodedNamesModel::SourceLayoutChanged(const QList<QPersistentModelIndex>& sourceParents,
                                               QAbstractItemModel::LayoutChangeHint hint)
{
    const int sourceRows = SourceRows();
    for (qsizetype i = 0; i < FLayoutIndexes.size() && i < FLayoutKept.size(); ++i) {
        const TKept& kept = FLayoutKept.at(i);
        QModelIndex moved;
        if (kept.Added < 0)
            moved = mapFromSource(kept.Source);
        else if (FFolderIndex.isValid() && kept.Added < FShown.size())
            moved = createIndex(sourceRows + kept.Added, kept.Column, this);
        changePersistentIndex(FLayoutIndexes.at(i), moved);
    }
    FLayoutIndexes.clear();
    FLayoutKept.clear();
    emit layoutChanged(ProxyParents(sourceParents), hint);
    // A new filter (hidden files shown or not) sorts the model again: the added
    // rows follow it once the change is over.
    QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void TUndecodedNamesModel::Refresh()
{
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files)
        return;
    const QString folder = files->rootPath();
    const QModelIndex folderIndex = folder.isEmpty() ? QModelIndex() : files->index(folder);
    if (folder != FFolder) {
        FRead = folderIndex.isValid() ? ReadUndecodable<TEntry>(folder) : QList<TEntry>();
    }
    QList<TEntry> shown;
    const QDir::Filters filter = files->filter();
    const QStringList patterns = files->nameFilters();
    if (folderIndex.isValid() && (filter & QDir::Files))
        for (const TEntry& entry : FRead) {
            if (entry.Name.startsWith(QLatin1Char('.')) && !(filter & QDir::Hidden))
                continue;
            // As the model does with its own rows: a name that no filter matches
            // is shown greyed, or not at all.
            const bool matches = patterns.isEmpty() || QDir::match(patterns, ShownName(entry.Name));
            if (!matches && !files->nameFilterDisables())
                continue;
            shown.append(entry);
            shown.last().Disabled = !matches;
        }
    const bool sameFolder = FFolderIndex.isValid() && FFolderIndex == QPersistentModelIndex(folderIndex);
    FFolder = folder;
    if (sameFolder) {
        Update(shown);
        return;
    }
    if (!FShown.isEmpty()) {
        if (FFolderIndex.isValid()) {
            const int first = SourceRows();
            beginRemoveRows(mapFromSource(FFolderIndex), first, first + static_cast<int>(FShown.size()) - 1);
            FShown.clear();
            endRemoveRows();
        } else {
            // The folder's own row went, and the added rows with it.
            FShown.clear();
        }
    }
    FFolderIndex = folderIndex;
    if (!shown.isEmpty() && FFolderIndex.isValid()) {
        const int first = SourceRows();
        beginInsertRows(mapFromSource(FFolderIndex), first, first + static_cast<int>(shown.size()) - 1);
        FShown = shown;
        endInsertRows();
    }
}

void TUndecodedNamesModel::Update(const QList<TEntry>& shown)
{
    // Row by row, so that a row that stays keeps its selection and the current
    // row: both lists are in the order of their names.
    const QModelIndex parent = mapFromSource(FFolderIndex);
    QSet<QString> staying;
    for (const TEntry& entry : shown)
        staying.insert(entry.Name);
    for (qsizetype i = FShown.size() - 1; i >= 0; --i)
        if (!staying.contains(FShown.at(i).Name)) {
            const int row = SourceRows() + static_cast<int>(i);
            beginRemoveRows(parent, row, row);
            FShown.removeAt(i);
            endRemoveRows();
        }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const TEntry& entry = shown.at(i);
        if (i < FShown.size() && FShown.at(i).Name == entry.Name) {
            TEntry& kept = FShown[i];
            if (kept.Size != entry.Size || kept.Modified != entry.Modified || kept.Known != entry.Known
                || kept.Disabled != entry.Disabled) {
                kept = entry;
                const int row = SourceRows() + static_cast<int>(i);
                emit dataChanged(index(row, 0, parent), index(row, columnCount(parent) - 1, parent));
            }
            continue;
        }
        const int row = SourceRows() + static_cast<int>(i);
        beginInsertRows(parent, row, row);
        FShown.insert(i, entry);
        endInsertRows();
    }
}

bool TUndecodedNamesModel::IsAdded(const QModelIndex& index) const
{
    // The added rows carry this model as their pointer, which no node of the
    // source model can be.
    return index.isValid() && index.model() == this && index.internalPointer() == this;
}

QString TUndecodedNamesModel::AddedPath(const QModelIndex& index) const
{
    const TEntry* entry = EntryOf(index);
    if (!entry)
        return QString();
    return FFolder.endsWith(QLatin1Char('/')) ? FFolder + entry->Name : FFolder + QLatin1Char('/') + entry->Name;
}

bool TUndecodedNamesModel::IsFolder(const QModelIndex& proxyParent) const
{
    return proxyParent.isValid() && !IsAdded(proxyParent) && FFolderIndex.isValid()
        && QIdentityProxyModel::mapToSource(proxyParent) == FFolderIndex;
}

int TUndecodedNamesModel::SourceRows() const
{
    return FFolderIndex.isValid() ? sourceModel()->rowCount(FFolderIndex) : 0;
}

const TUndecodedNamesModel::TEntry* TUndecodedNamesModel::EntryOf(const QModelIndex& index) const
{
    if (!IsAdded(index))
        return nullptr;
    const int at = index.row() - SourceRows();
    return at >= 0 && at < FShown.size() ? &FShown.at(at) : nullptr;
}

QModelIndex TUndecodedNamesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (IsAdded(parent))
        return QModelIndex();
    if (IsFolder(parent)) {
        const int sourceRows = SourceRows();
        if (row >= sourceRows) {
            if (row >= sourceRows + FShown.size() || column < 0 || column >= columnCount(parent))
                return QModelIndex();
            return createIndex(row, column, const_cast<TUndecodedNamesModel*>(this));
        }
    }
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex TUndecodedNamesModel::parent(const QModelIndex& child) const
{
    if (IsAdded(child))
        return FFolderIndex.isValid() ? mapFromSource(FFolderIndex) : QModelIndex();
    return QIdentityProxyModel::parent(child);
}

QModelIndex TUndecodedNamesModel::sibling(int row, int column, const QModelIndex& idx) const
{
    return idx.isValid() ? index(row, column, parent(idx)) : QModelIndex();
}

int TUndecodedNamesModel::rowCount(const QModelIndex& parent) const
{
    if (IsAdded(parent))
        return 0;
    const int rows = QIdentityProxyModel::rowCount(parent);
    return IsFolder(parent) ? rows + static_cast<int>(FShown.size()) : rows;
}

bool TUndecodedNamesModel::hasChildren(const QModelIndex& parent) const
{
    if (IsAdded(parent))
        return false;
    return QIdentityProxyModel::hasChildren(parent) || (IsFolder(parent) && !FShown.isEmpty());
}

bool TUndecodedNamesModel::canFetchMore(const QModelIndex& parent) const
{
    return !IsAdded(parent) && QIdentityProxyModel::canFetchMore(parent);
}

void TUndecodedNamesModel::fetchMore(const QModelIndex& parent)
{
    if (!IsAdded(parent))
        QIdentityProxyModel::fetchMore(parent);
}

QVariant TUndecodedNamesModel::data(const QModelIndex& index, int role) const
{
    if (!IsAdded(index))
        return QIdentityProxyModel::data(index, role);
    const TEntry* entry = EntryOf(index);
    if (!entry)
        return QVariant();
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    const QString shown = ShownName(entry->Name);
    // The shown path: what the name field and the completer get. The exact name
    // is AddedPath's alone, so that no mark ever reaches a text field.
    const QString shownPath = ShownName(AddedPath(index));
    switch (index.column()) {
    case 0:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case QFileSystemModel::FileNameRole:
            return shown;
        case QFileSystemModel::FilePathRole:
            return shownPath;
        case Qt::DecorationRole:
            if (QAbstractFileIconProvider* icons = files ? files->iconProvider() : nullptr)
                return icons->icon(QAbstractFileIconProvider::File);
            return QVariant();
        default:
            return QVariant();
        }
    case 1:
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
        if (role == Qt::DisplayRole && entry->Known)
            return QLocale::system().formattedDataSize(entry->Size);
        return QVariant();
    case 2:
        if (role == Qt::DisplayRole) {
            // The type by the name, as the icon provider gives it for Qt's rows;
            // it never opens a file.
            if (QAbstractFileIconProvider* icons = files ? files->iconProvider() : nullptr)
                return icons->type(QFileInfo(shownPath));
            return QStringLiteral("File");
        }
        return QVariant();
    case 3:
        if (role == Qt::DisplayRole && entry->Known)
            return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(entry->Modified), QLocale::ShortFormat);
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TUndecodedNamesModel::flags(const QModelIndex& index) const
{
    if (IsAdded(index)) {
        const TEntry* entry = EntryOf(index);
        if (!entry || entry->Disabled)
            return Qt::ItemNeverHasChildren;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    return QIdentityProxyModel::flags(index);
}

QModelIndex TUndecodedNamesModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (IsAdded(proxyIndex))
        return QModelIndex();
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QModelIndexList TUndecodedNamesModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                            Qt::MatchFlags flags) const
{
    return QAbstractItemModel::match(start, role, value, hits, flags);
}
