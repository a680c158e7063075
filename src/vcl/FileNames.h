// File names whose bytes are not valid UTF-8, for the file dialogs. Qt decodes a
// name on disk as UTF-8 and leaves out every entry whose name does not come back
// to the same bytes, so such files would never be listed. Here a name keeps every
// byte: in a QString, a byte that is not part of a valid character is the program's
// mark for it (the lone surrogate U+DC00 + byte, as the code page has it), and the
// screen shows each mark as U+FFFD. TUndecodedNamesModel lists the entries of the
// dialog's folder that Qt leaves out, read from readdir's bytes.
#pragma once

#include <QByteArray>
#include <QIdentityProxyModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>

#include <string>
#include <string_view>

// Bytes of a name or path as a QString: valid UTF-8 decoded, every other byte its
// mark. NameToBytes(NameFromBytes(bytes)) == bytes for any bytes.
QString NameFromBytes(std::string_view bytes);
// The exact bytes of a name that NameFromBytes made, or of any typed name (UTF-8).
std::string NameToBytes(const QString& name);
// The name as the user sees it: every mark shown as U+FFFD, everything else as it is.
QString ShownName(const QString& name);
// True when Qt's own file system classes can hold the bytes: they decode as UTF-8
// and encode back to themselves.
bool IsDecodableName(std::string_view bytes);

// A proxy over the dialog's QFileSystemModel that adds, after the rows of the
// folder being shown, the entries that readdir finds there and Qt leaves out.
// Folders among them are not added: Qt cannot go into a folder it cannot name.
// An added row has no source index; its FilePathRole is the path with marks, which
// NameToBytes turns into the file's exact bytes.
class TUndecodedNamesModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    void setSourceModel(QAbstractItemModel* sourceModel) override;

    // True for a row this model added.
    bool IsAdded(const QModelIndex& index) const;
    // The path of an added row with the marks of its undecodable bytes.
    QString AddedPath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    // The search of the rows as the views see them, the added ones with them, so
    // that typing a name's first letters in a view finds an added row too (the
    // base class asks the source model alone).
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    struct TEntry {
        QString Name;        // with marks
        qint64 Size = 0;
        qint64 Modified = 0; // seconds since the epoch
        bool Known = false;  // stat answered
        bool Disabled = false; // left out by the name filters, shown greyed
    };

    // The source model's change of order, passed on with the added rows kept in
    // their places after the source's rows: the base class would lose the
    // persistent indexes (the selection, the current row) of the added rows.
    void SourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& sourceParents,
                                      QAbstractItemModel::LayoutChangeHint hint);
    void SourceLayoutChanged(const QList<QPersistentModelIndex>& sourceParents,
                             QAbstractItemModel::LayoutChangeHint hint);
    QList<QPersistentModelIndex> ProxyParents(const QList<QPersistentModelIndex>& sourceParents) const;

    // Reads the folder again when it is the one shown (or became it) and puts the
    // rows in line with what readdir and the model's filter say.
    void Refresh();
    // Puts the added rows of the same folder in line with shown, row by row.
    void Update(const QList<TEntry>& shown);
    bool IsFolder(const QModelIndex& proxyParent) const;
    int SourceRows() const;
    const TEntry* EntryOf(const QModelIndex& index) const;

    QString FFolder;                    // the folder whose rows get the additions
    QPersistentModelIndex FFolderIndex; // its index in the source model
    QList<TEntry> FRead;                // what readdir found, before the filter
    QList<TEntry> FShown;               // the rows added, in this order

    // Across a change of order: the persistent indexes, and for each either its
    // source index or, for an added row, its place among the added rows.
    struct TKept {
        QPersistentModelIndex Source;
        int Added = -1;
        int Column = 0;
    };
    QModelIndexList FLayoutIndexes;
    QList<TKept> FLayoutKept;
};
