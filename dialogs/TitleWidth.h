#pragma once
// A message box sizes itself to its text and buttons only: a short question ("Закрыть EXCEL?")
// gets a window too narrow for its caption, which the window manager then cuts ("Инф… ция").
class QMessageBox;

// Widens the box so that its caption fits beside the title bar's buttons. Call before exec().
void FitTitle(QMessageBox& box);
// The width FitTitle gives the box at least.
int TitleFittingWidth(const QMessageBox& box);
