// The icons and type names that the file dialogs show for the files they list,
// worked out from each file's name and mode alone. Qt's own provider reads the
// start of every listed file to guess its type, and a read can block for good: a
// FIFO with no writer, a device, /proc/kmsg. This one never opens a listed file.
#pragma once

#include <QAbstractFileIconProvider>

class TFileIconProvider : public QAbstractFileIconProvider {
public:
    // The icon theme's icon for the kind, or the style's where the desktop has
    // no icon theme: never a null icon, which the dialogs' side bar would scale
    // and Qt would complain about.
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};
