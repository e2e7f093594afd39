#include "changelog_view.h"

#include <QHash>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace {

// The text browser lays a text out on the GUI thread, about a second for every 300 KB, so
// only the head of a long changelog is shown. A real changelog is a few kilobytes.
constexpr int kShownChangelogChars = 8 * 1024;

// Nested tables double the layout time with each level; images and style sheets are read
// from wherever the markup points, a device or a huge file included. Deep lists and wide
// margins only push the text out of sight.
constexpr int kDeepestListLevel = 6;
constexpr qreal kWidestParagraphMargin = 24;
constexpr int kLargestHeadingStep = 3;

// A document that reads nothing the markup names.
class NothingLoaded : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QTextCharFormat shownCharFormat(const QTextCharFormat& from)
{
    QTextCharFormat format;
    if (from.hasProperty(QTextFormat::FontWeight))
        format.setFontWeight(from.fontWeight());
    format.setFontItalic(from.fontItalic());
    format.setFontUnderline(from.fontUnderline());
    format.setFontStrikeOut(from.fontStrikeOut());
    if (from.hasProperty(QTextFormat::FontSizeAdjustment))
        format.setProperty(QTextFormat::FontSizeAdjustment,
                           qBound(-1, from.intProperty(QTextFormat::FontSizeAdjustment),
                                  kLargestHeadingStep));
    if (from.hasProperty(QTextFormat::ForegroundBrush))
        format.setForeground(from.foreground().color());
    if (from.isAnchor()) {
        format.setAnchor(true);
        format.setAnchorHref(from.anchorHref());
    }
    return format;
}

QTextBlockFormat shownBlockFormat(const QTextBlockFormat& from)
{
    QTextBlockFormat format;
    format.setAlignment(from.alignment() & Qt::AlignHorizontal_Mask);
    format.setTopMargin(qBound(qreal(0), from.topMargin(), kWidestParagraphMargin));
    format.setBottomMargin(qBound(qreal(0), from.bottomMargin(), kWidestParagraphMargin));
    format.setHeadingLevel(qBound(0, from.headingLevel(), 6));
    return format;
}

QTextListFormat shownListFormat(const QTextListFormat& from)
{
    QTextListFormat format;
    const QTextListFormat::Style style = from.style();
    format.setStyle(style >= QTextListFormat::ListUpperRoman && style <= QTextListFormat::ListDisc
                        ? style
                        : QTextListFormat::ListDisc);
    format.setIndent(qBound(1, from.indent(), kDeepestListLevel));
    return format;
}

// Copies the text of `markup`, block by block, with only the formatting above. Table cells
// become paragraphs; empty paragraphs (a table's frame has many) are left out.
void showMarkup(QTextDocument& shown, const QString& markup)
{
    NothingLoaded source;
    source.setHtml(markup);
    shown.clear();
    QTextCursor cursor(&shown);
    QHash<QTextList*, QTextList*> lists;
    bool first = true;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.remove(QChar::ObjectReplacementCharacter);
        if (text.isEmpty() && !block.textList())
            continue;
        const QTextBlockFormat blockFormat = shownBlockFormat(block.blockFormat());
        const QTextCharFormat blockCharFormat = shownCharFormat(block.charFormat());
        if (first) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(blockCharFormat);
            first = false;
        } else {
            cursor.insertBlock(blockFormat, blockCharFormat);
        }
        if (QTextList* list = block.textList()) {
            if (QTextList* copy = lists.value(list))
                copy->add(cursor.block());
            else
                lists.insert(list, cursor.createList(shownListFormat(list->format())));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QString piece = it.fragment().text();
            piece.remove(QChar::ObjectReplacementCharacter);
            if (!piece.isEmpty())
                cursor.insertText(piece, shownCharFormat(it.fragment().charFormat()));
        }
    }
}

}  // namespace

void showChangelog(QTextBrowser& view, const QString& changelog)
{
    int end = changelog.size();
    if (end > kShownChangelogChars) {
        end = kShownChangelogChars;
        if (changelog.at(end - 1).isHighSurrogate())
            --end;
    }
    const QString head = changelog.left(end);
    if (Qt::mightBeRichText(head))
        showMarkup(*view.document(), head);
    else
        view.setPlainText(head);
    if (end < changelog.size())
        view.append(QStringLiteral("[The changelog is longer than this; only its beginning is shown.]"));
}
