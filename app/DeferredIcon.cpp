/*
 * Builds an icon whose engine keeps a list of files and turns it into a real QIcon on first need.
 * Painting, pixmaps and actualSize go through loaded(), which fills m_icon once; availableSizes
 * and isNull answer from the list until then, so asking them reads no file.
 */
#include "DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace morvik {
namespace {

// Hands every request to the icon of the files, made at the first request that needs a
// picture; sizes are answered from what the files are known to hold.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(QList<IconFile> files)
        : m_files(std::move(files))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // Once the files are read, the real icon's answer replaces the listed sizes, as an
        // unreadable file adds none.
        if (m_icon)
            return m_icon->availableSizes(mode, state);
        QList<QSize> sizes;
        for (const IconFile& file : m_files)
            sizes.append(file.size);
        return sizes;
    }
    bool isNull() override { return m_icon ? m_icon->isNull() : m_files.isEmpty(); }
    QString key() const override { return QStringLiteral("morvik-deferred"); }
    // Copies m_icon along with the list, so a clone of a loaded engine does not read the files
    // again.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    DeferredIconEngine(const DeferredIconEngine&) = default;

    const QIcon& loaded()
    {
        if (!m_icon) {
            // Set before the loop, so an empty list also counts as loaded and addFile runs once
            // per file.
            m_icon.emplace();
            for (const IconFile& file : m_files)
                m_icon->addFile(file.path, file.size);
        }
        return *m_icon;
    }

    QList<IconFile> m_files;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon deferredIcon(QList<IconFile> files)
{
    return QIcon(new DeferredIconEngine(std::move(files))); // the icon owns its engine
}

} // namespace morvik
