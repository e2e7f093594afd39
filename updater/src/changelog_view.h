#pragma once
// Shows the service's changelog in the window's text browser.

class QString;
class QTextBrowser;

// Plain text as it is; rich text as its text with the simple formatting a changelog uses
// (paragraphs, headings, lists, bold, italic, colours, links). What only adds layout work
// (tables, images, frames, fonts and spacing of any size) is left out, so no text of any
// markup keeps the window's thread busy. Only the head of a long changelog is shown.
void showChangelog(QTextBrowser& view, const QString& changelog);
