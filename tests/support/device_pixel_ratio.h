#pragma once

// Runs a data row on screens of a given device pixel ratio: the ratio is fixed
// when the application starts, so a row asking for another one runs again in
// a child process of this test under QT_SCALE_FACTOR (offscreen).

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtTest>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>

// Nothing when this process's screens have `ratio`: the row runs here.
// Otherwise the row has run in a child process: an empty text when it
// passed, else what the child printed.
inline std::optional<QString> run_at_device_pixel_ratio(qreal ratio)
{
    if (std::abs(qGuiApp->devicePixelRatio() - ratio) < 1e-6) {
        return std::nullopt;
    }
    const QString marker = QStringLiteral("QUILLFERN_RATIO_CHILD");
    if (qEnvironmentVariableIsSet(marker.toUtf8().constData())) {
        return QStringLiteral("the child's screens have ratio %1, not %2").arg(qGuiApp->devicePixelRatio()).arg(ratio);
    }
    const QString row = QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                    QString::fromUtf8(QTest::currentDataTag()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(ratio));
    env.insert(marker, QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {row});
    if (!child.waitForFinished(300000)) {
        return QStringLiteral("the child running %1 did not finish").arg(row);
    }
    const QString output = QString::fromUtf8(child.readAll());
    const QString verdict = QStringLiteral("::%1(%2)").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                          QString::fromUtf8(QTest::currentDataTag()));
    bool passed = false;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        passed = passed || (line.startsWith(QStringLiteral("PASS   : ")) && line.endsWith(verdict));
    }
    passed = passed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return passed ? QString() : output;
}

// Whether `part` appears in `whole` pixel for pixel somewhere.
inline bool contains_pixels(const QImage& whole, const QImage& part)
{
    const QImage w = whole.convertToFormat(QImage::Format_RGB32);
    const QImage p = part.convertToFormat(QImage::Format_RGB32);
    for (int top = 0; top + p.height() <= w.height(); ++top) {
        for (int left = 0; left + p.width() <= w.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < p.height(); ++y) {
                const QRgb* a = reinterpret_cast<const QRgb*>(w.constScanLine(top + y)) + left;
                const QRgb* b = reinterpret_cast<const QRgb*>(p.constScanLine(y));
                same = std::equal(b, b + p.width(), a);
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}
