// Build-time tool that turns the program's one icon (a 32 x 32, 16-colour .ico)
// into the PNG files of the desktop's icon theme, one per size.
//
// Usage: make-icons ICON.ico OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/redaktor.png for every SIZE.
//
// Every size is made by point sampling: the icon is pixel art of sixteen colours,
// and blending would smear its hard edges into colours it never had. Enlarged
// sizes use Qt's nearest-neighbour scaling, so each source pixel becomes a clean
// block. The 16-pixel size keeps only half the rows and columns, and plain
// nearest-neighbour keeps every other one: that loses the page's left border, its
// bottom edge and the pencil's outline. For the 32-pixel picture the rows and
// columns to keep are therefore chosen by hand (SmallRows, SmallColumns).
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "make-icons: %s\n", qPrintable(message));
    return 1;
}

// The largest image inside the .ico file: an icon file may hold several, and the
// biggest one is the best source for every size.
QImage ReadLargestImage(const QString& path, QString& error)
{
    QImageReader reader(path, "ico");
    QImage best;
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            if (best.isNull())
                error = reader.errorString();
            break;
        }
        if (image.width() * image.height() > best.width() * best.height())
            best = image;
    } while (reader.jumpToNextImage());
    return best;
}

// The rows and columns of the 32 x 32 picture that make its 16 x 16 version:
// every other one, but always the spiral, the top and bottom edges of the page and
// its shadow, the page's right edge beside its shadow, and the pencil's outline.
constexpr int SmallRows[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 29, 30};
constexpr int SmallColumns[16] = {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 22, 23, 25, 27, 29, 31};

QImage ScaleIcon(const QImage& source, int size)
{
    if (size == 16 && source.width() == 32 && source.height() == 32) {
        QImage small(16, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                small.setPixel(x, y, source.pixel(SmallColumns[x], SmallRows[y]));
        return small;
    }
    return source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

int main(int argc, char* argv[])
{
    // A core application is enough for QImage and its format plugins, and it needs
    // no display, so the tool runs on any build machine.
    QCoreApplication application(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return Fail("usage: make-icons ICON.ico OUTDIR SIZE...");

    QString error;
    const QImage source = ReadLargestImage(arguments.at(1), error);
    if (source.isNull())
        return Fail(QString("cannot read %1: %2").arg(arguments.at(1), error));
    // A fixed 32-bit format keeps the icon's transparent pixels transparent in
    // every output, whatever format the .ico reader handed back.
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);

    const QDir outDir(arguments.at(2));
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool ok = false;
        const int size = arguments.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return Fail(QString("not an icon size: %1").arg(arguments.at(i)));

        const QString folder = QString("%1x%1/apps").arg(size);
        if (!outDir.mkpath(folder))
            return Fail(QString("cannot create %1").arg(outDir.filePath(folder)));

        const QImage scaled = ScaleIcon(argb, size);
        const QString target = outDir.filePath(folder + "/redaktor.png");
        if (!scaled.save(target, "PNG"))
            return Fail(QString("cannot write %1").arg(target));
    }
    return 0;
}
