// SPDX-License-Identifier: MIT
// Build tool: turns a square picture into the raw pixels the program's window icon is made of
// (32-bit premultiplied ARGB in host order, row by row), so that the program decodes no image
// format, nor loads an image plugin, to show its icon.
// Usage: icon_pixels <picture> <size> <output>

#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_pixels <picture> <size> <output>\n");
        return EXIT_FAILURE;
    }
    const int size = std::atoi(argv[2]);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull() || size <= 0) {
        std::fprintf(stderr, "icon_pixels: cannot read %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    if (picture.size() != QSize(size, size)) {
        picture = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile output(QString::fromLocal8Bit(argv[3]));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[3]);
        return EXIT_FAILURE;
    }
    for (int row = 0; row < size; ++row) {
        output.write(reinterpret_cast<const char*>(pixels.constScanLine(row)), qsizetype(size) * 4);
    }
    return output.error() == QFileDevice::NoError ? EXIT_SUCCESS : EXIT_FAILURE;
}
