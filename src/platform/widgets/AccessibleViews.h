#pragma once

class QAbstractItemView;

// The program's own accessible interfaces, where Qt's built-in ones tell a screen reader
// something other than what the window shows:
// - item views (tables, and report lists: a tree view is read as the flat list that every
//   one of the program's is): a cell reports "focused" only while its view has the focus;
//   a view with a pop-up menu offers "ShowMenu", which opens it as a right click does;
//   "Toggle" on a checkable cell does what Space does there;
// - tab bars: the current page's tab reports "selected", and "Press" on a tab opens its page;
// - tool buttons with a drop-down arrow: "Press" comes first, so the default action is the
//   button's own; the menu stays on "ShowMenu".
namespace AccessibleViews {

// Installs the interfaces for the whole application; the first call counts. Call it once
// the application object exists and before the windows are made.
void install();

// Opens the view's pop-up menu as a right click does, at its current row.
void showContextMenu(QAbstractItemView* view);

} // namespace AccessibleViews
