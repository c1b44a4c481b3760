#pragma once

#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

// Comparison of screenshots with the references stored beside the tests. Font
// hinting may move a text's edges by a pixel; a broken or missing style sheet
// changes colours, sizes and places of whole widgets. The comparison averages
// 4x4 blocks and counts the blocks whose colour moved noticeably.
//
// LUMADESK_UPDATE_SCREENSHOTS=1 writes the references instead (commit them
// with the reason for the change).
namespace screenshots {

constexpr int kBlock = 4;
// A block changed when a channel's mean moved by more than this.
constexpr int kBlockTolerance = 24;
// The share of changed blocks an image may have.
constexpr double kMaxChangedShare = 0.01;

// The test program's one virtual X server, started before the application object.
inline XvfbDisplay &display()
{
    static XvfbDisplay server;
    static const bool started = server.start();
    EXPECT_TRUE(started) << "Xvfb did not start";
    return server;
}

// The share of 4x4 blocks whose mean colour differs by more than the tolerance.
inline double changedShare(const QImage &actual, const QImage &reference)
{
    if (actual.size() != reference.size())
        return 1.0;
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    int blocks = 0;
    for (int by = 0; by + kBlock <= a.height(); by += kBlock) {
        for (int bx = 0; bx + kBlock <= a.width(); bx += kBlock) {
            int sum[2][3] = {};
            for (int y = by; y < by + kBlock; ++y) {
                for (int x = bx; x < bx + kBlock; ++x) {
                    const QRgb pa = a.pixel(x, y);
                    const QRgb pb = b.pixel(x, y);
                    sum[0][0] += qRed(pa), sum[0][1] += qGreen(pa), sum[0][2] += qBlue(pa);
                    sum[1][0] += qRed(pb), sum[1][1] += qGreen(pb), sum[1][2] += qBlue(pb);
                }
            }
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = qMax(worst, qAbs(sum[0][c] - sum[1][c]) / (kBlock * kBlock));
            changed += worst > kBlockTolerance ? 1 : 0;
            ++blocks;
        }
    }
    return blocks ? double(changed) / blocks : 1.0;
}

inline QString referencePath(const QString &name)
{
    return QStringLiteral(LUMADESK_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png");
}

// Compares with the reference, or stores it when asked to.
inline void expectMatches(const QImage &image, const QString &name)
{
    if (qEnvironmentVariableIntValue("LUMADESK_UPDATE_SCREENSHOTS") == 1) {
        QDir().mkpath(QStringLiteral(LUMADESK_SCREENSHOTS_DIR));
        ASSERT_TRUE(image.save(referencePath(name)));
        return;
    }
    const QImage reference(referencePath(name));
    ASSERT_FALSE(reference.isNull()) << "no reference " << referencePath(name).toStdString();
    const double share = changedShare(image, reference);
    EXPECT_LE(share, kMaxChangedShare) << name.toStdString() << ": " << share * 100 << "% of the image changed";
    if (share > kMaxChangedShare)
        image.save(QDir::temp().filePath(name + QStringLiteral("-actual.png")));
}

} // namespace screenshots
