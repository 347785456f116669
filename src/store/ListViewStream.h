#pragma once

#include "model/FileList.h"

#include <QByteArray>

// The stored form of a file list's rows (FILES.LISTVIEW_STREAM): little-endian, texts in
// windows-1250. Count, focused index, then per row its caption, its sub-items as comma
// text, the checked flag, the image, state and overlay indexes, the indent, the data word
// and the selected flag. The pictures travel in their own stream.

// The rows and the focused index of LV as a list-view stream.
QByteArray LVSaveToStream(const FileList& LV);

// Replaces the rows of LV by those of Stream; the pictures are left alone. With
// RestoreSel the stored selection comes back, and the focused row is focused and
// selected; without it no row is selected or focused. A stream cut short or damaged
// leaves LV without rows and gives false.
bool LVLoadFromStream(FileList& LV, const QByteArray& Stream, bool RestoreSel);
