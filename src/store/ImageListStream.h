#pragma once

#include "model/ImageList.h"

#include <QByteArray>
#include <QSize>

// The stored form of a file list's pictures (FILES.LISTVIEW_IMAGES): little-endian
// width, height and count, then the byte length and the bytes of one BMP file that holds
// all pictures as tiles on white, left to right and row by row.

// The size of the BMP strip for count pictures of width x height: one row while the
// pictures fit the screen's width, else rows as wide as the most whole pictures that fit,
// with one row more than the pictures fill up.
QSize imageStripSize(int width, int height, int count, int screenWidth);

// The pictures as an image-list stream; screenWidth is the primary screen's width in pixels.
QByteArray ImagelistSaveImages(const ImageList& images, int screenWidth);

// Replaces the pictures of images by those of Stream and takes its picture size. In
// each picture every pixel of the colour of its bottom-left pixel becomes transparent. A
// stream cut short or damaged leaves images empty and gives false.
bool ImagelistLoadImages(const QByteArray& Stream, ImageList& images);
