// The designer's property tabs: the selected items, the current band and the page.
#include "platform/report/designer/TemplateDesigner.h"
#include "ui_TemplateDesigner.h"

#include "platform/report/Expression.h"
#include "platform/report/designer/DesignerIcons.h"
#include "platform/report/designer/TemplateCanvas.h"
#include "platform/ui/Dialogs.h"

#include <QColorDialog>
#include <QSignalBlocker>

namespace fb::report {

namespace {

// Both sides are in millimetres with the page upright, so w is the shorter side and h the longer.
// refreshPagePanel depends on that order when it looks for a match.
struct PaperSize {
    double w, h;
};
// A position here is also an index in cbPageSize, so the two lists must stay in the same order.
// The index just past the end, 3 at present, stands for a page that matches none of these.
constexpr PaperSize kPapers[] = {{210, 297}, {148, 210}, {215.9, 279.4}};

QString kindTitle(TemplateItem::Kind k)
{
    switch (k) {
    case TemplateItem::Kind::Text:
        return QStringLiteral("Текст");
    case TemplateItem::Kind::Line:
        return QStringLiteral("Линия");
    case TemplateItem::Kind::Rect:
        return QStringLiteral("Прямоугольник");
    case TemplateItem::Kind::Image:
        return QStringLiteral("Рисунок");
    case TemplateItem::Kind::Qr:
        return QStringLiteral("QR-код");
    }
    return {};
}

// An invalid colour means "no colour": the swatch is painted white and the caption says so, which
// keeps it apart from a real white, shown as #FFFFFF.
void setColorButton(QPushButton *b, const QColor &c)
{
    QPixmap pm(28, 14);
    pm.fill(c.isValid() ? c : QColor(Qt::white));
    b->setIcon(QIcon(pm));
    b->setText(c.isValid() ? c.name().toUpper() : QStringLiteral("нет"));
}

// A focused field that already holds the value is left alone, because setValue would rewrite the
// text under the user's cursor. A real difference is written even with focus. The write can emit
// valueChanged, so callers hold m_refreshing.
void setSpin(QDoubleSpinBox *s, double v)
{
    if (!s->hasFocus() || std::abs(s->value() - v) > 1e-9)
        s->setValue(v);
}

// An empty error hides the label, so callers pass the result of a check straight in, good or bad.
void showError(QLabel *l, const QString &error)
{
    l->setVisible(!error.isEmpty());
    l->setText(error.isEmpty() ? QString() : QStringLiteral("Ошибка: %1").arg(error));
}

} // namespace

// Connections to lambdas add up, so a second call on the same form would make one edit run twice.
void TemplateDesigner::connectPanels()
{
    stylePanels();
    connectItemGeometry();
    connectItemPanel();
    connectBandPanel();
    connectPagePanel();
}

// What the form does not say: error colours, hints, icons.
void TemplateDesigner::stylePanels()
{
    // The labels start hidden, and showError reveals them once a check has failed.
    for (QLabel *l : {ui->lbTextErr, ui->lbCondErr}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0xb0, 0x1e, 0x1e));
        l->setPalette(pal);
        l->hide();
    }
    QFont bold = ui->lbItemKind->font();
    bold.setBold(true);
    ui->lbItemKind->setFont(bold);
    ui->lbBandHint->setForegroundRole(QPalette::PlaceholderText);
    ui->lbNamesHint->setForegroundRole(QPalette::PlaceholderText);
    ui->lbItemHint->setForegroundRole(QPalette::PlaceholderText);
    ui->edText->setMaximumHeight(110);
    ui->edText->setPlaceholderText(QStringLiteral("Текст и значения: ${N}, ${Prc|money}"));
    ui->edCondition->setPlaceholderText(QStringLiteral("выражение, например TpNm"));
    ui->btBold->setIcon(designerIcon(QStringLiteral("bold")));
    ui->btItalic->setIcon(designerIcon(QStringLiteral("italic")));
    ui->btUnderline->setIcon(designerIcon(QStringLiteral("underline")));
    ui->btAlignLeft->setIcon(designerIcon(QStringLiteral("textLeft")));
    ui->btAlignCenter->setIcon(designerIcon(QStringLiteral("textCenter")));
    ui->btAlignRight->setIcon(designerIcon(QStringLiteral("textRight")));
    ui->tvNames->header()->setStretchLastSection(true);
}

// The selected items' position and size.
void TemplateDesigner::connectItemGeometry()
{
    // `which` selects the edge: 0 and 1 are the position, 2 and 3 the size or, for a line, its
    // second end. It also goes into the key, so the four fields keep separate keys.
    auto geom = [this](QDoubleSpinBox *sb, int which) {
        connect(sb, &QDoubleSpinBox::valueChanged, this, [this, which](double v) {
            changeItems(
                [which, v](TemplateItem &it) {
                    QRectF &r = it.rect;
                    const bool line = it.kind == TemplateItem::Kind::Line;
                    switch (which) {
                    case 0:
                        // A line's rectangle holds its two ends, so one end moves and the other
                        // stays. Entering 20 for a line from 10 to 50 gives 20 to 50, while a box
                        // at 10 that is 40 wide moves whole and ends at 60.
                        line ? r.setLeft(v) : r.moveLeft(v);
                        break;
                    case 1:
                        line ? r.setTop(v) : r.moveTop(v);
                        break;
                    case 2:
                        // A line may end to the left of its start, which gives the rectangle a
                        // negative width. Other kinds have their size held at zero or more.
                        line ? r.setRight(v) : r.setWidth(std::max(0.0, v));
                        break;
                    default:
                        line ? r.setBottom(v) : r.setHeight(std::max(0.0, v));
                        break;
                    }
                    // The field being edited decides the side: a new height sets the width, and in
                    // the other cases the width sets the height.
                    if (it.kind == TemplateItem::Kind::Qr) // a QR code stays square
                        which == 3 ? r.setWidth(r.height()) : r.setHeight(r.width());
                },
                QStringLiteral("Положение"), QStringLiteral("geom%1").arg(which));
        });
    };
    geom(ui->sbX, 0);
    geom(ui->sbY, 1);
    geom(ui->sbW, 2);
    geom(ui->sbH, 3);
}

// The selected items' text, font, lines and colours.
void TemplateDesigner::connectItemPanel()
{
    // textChanged also fires when code inserts text. cbFormatActivate and insertName count on this
    // to get their insertions into the document.
    connect(ui->edText, &QPlainTextEdit::textChanged, this, &TemplateDesigner::edTextChange);
    connect(ui->cbFormat, &QComboBox::activated, this, &TemplateDesigner::cbFormatActivate);
    connect(ui->cbFamily, &QComboBox::currentTextChanged, this, [this](const QString &f) {
        if (!f.trimmed().isEmpty())
            changeItems([f](TemplateItem &it) { it.font.families = f.trimmed(); }, QStringLiteral("Шрифт"),
                        QStringLiteral("family"));
    });
    connect(ui->sbSize, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        changeItems([v](TemplateItem &it) { it.font.sizePt = v; }, QStringLiteral("Размер шрифта"),
                    QStringLiteral("size"));
    });
    // One of the two member pointers is null, and the other says where the flag lives: in the item
    // itself or in its font. toggled also fires when refreshItemPanel sets the button, and
    // m_refreshing makes changeItems ignore that.
    auto flag = [this](QAbstractButton *b, bool TemplateItem::*field, bool FontSpec::*fontField, const char *what) {
        connect(b, &QAbstractButton::toggled, this, [this, field, fontField, what](bool on) {
            changeItems(
                [=](TemplateItem &it) {
                    if (field)
                        it.*field = on;
                    else
                        it.font.*fontField = on;
                },
                QString::fromUtf8(what), {});
        });
    };
    flag(ui->btBold, nullptr, &FontSpec::bold, "Полужирный");
    flag(ui->btItalic, nullptr, &FontSpec::italic, "Курсив");
    flag(ui->btUnderline, nullptr, &FontSpec::underline, "Подчёркнутый");
    flag(ui->chWrap, &TemplateItem::wrap, nullptr, "Перенос по словам");
    flag(ui->chBorder, &TemplateItem::border, nullptr, "Рамка");
    // clicked comes from the user and not from setChecked, so the refresh at the end of the
    // handler cannot start it again.
    auto align = [this](QAbstractButton *b, int a) {
        connect(b, &QAbstractButton::clicked, this, [this, a] {
            changeItems([a](TemplateItem &it) { it.align = a; }, QStringLiteral("Выравнивание текста"), {});
            refreshItemPanel(); // the pressed button stays pressed even when nothing changed
        });
    };
    align(ui->btAlignLeft, Qt::AlignLeft);
    align(ui->btAlignCenter, Qt::AlignHCenter);
    align(ui->btAlignRight, Qt::AlignRight);
    connect(ui->sbPen, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        changeItems([v](TemplateItem &it) { it.penMm = v; }, QStringLiteral("Толщина линии"), QStringLiteral("pen"));
    });
    connect(ui->btColor, &QPushButton::clicked, this, [this] { pickColor(false); });
    connect(ui->btFill, &QPushButton::clicked, this, [this] { pickColor(true); });
    // Whether an item has a fill is told by the validity of its colour, so unticking stores an
    // invalid one. Without the m_refreshing guard, selecting an item with a red fill would tick
    // this box and turn the red into the default grey.
    connect(ui->chFill, &QCheckBox::toggled, this, [this](bool on) {
        changeItems([on](TemplateItem &it) { it.fill = on ? QColor(0xee, 0xee, 0xee) : QColor(); },
                    QStringLiteral("Заливка"), {});
    });
    connect(ui->btImage, &QPushButton::clicked, this, [this] { loadImage(false); });
}

// The current band.
void TemplateDesigner::connectBandPanel()
{
    connect(ui->cbBandKind, &QComboBox::activated, this, [this](int k) {
        changeBand(
            [k](TemplateBand &b) {
                // The combo index is cast straight to BandKind, and refreshBandPanel casts the
                // other way, so the entries must follow the order of the enum.
                b.kind = BandKind(k);
                // A band that becomes a group header or footer gets a name if it has none. An
                // existing name is kept, so switching between header and footer does not break the
                // pair.
                if ((b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter) && b.group.isEmpty())
                    b.group = QStringLiteral("g");
            },
            QStringLiteral("Вид полосы"), {});
    });
    connect(ui->sbBandHeight, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        changeBand([v](TemplateBand &b) { b.heightMm = v; }, QStringLiteral("Высота полосы"),
                   QStringLiteral("bandHeight"));
    });
    connect(ui->cbDataSet, &QComboBox::currentTextChanged, this, [this](const QString &v) {
        changeBand([v](TemplateBand &b) { b.dataSet = v.trimmed(); }, QStringLiteral("Набор данных"),
                   QStringLiteral("dataSet"));
    });
    // textEdited reports typing alone, so the setText calls in refreshBandPanel do not come back
    // here as edits.
    connect(ui->edGroup, &QLineEdit::textEdited, this, [this](const QString &v) {
        changeBand([v](TemplateBand &b) { b.group = v.trimmed(); }, QStringLiteral("Имя группы"),
                   QStringLiteral("group"));
    });
    connect(ui->edCondition, &QLineEdit::textEdited, this, &TemplateDesigner::edConditionChange);
    connect(ui->chNewPage, &QCheckBox::toggled, this, [this](bool on) {
        changeBand([on](TemplateBand &b) { b.newPage = on; }, QStringLiteral("Группа с новой страницы"), {});
    });
}

// The page and the template's defaults.
void TemplateDesigner::connectPagePanel()
{
    connect(ui->edTitle, &QLineEdit::textEdited, this, [this](const QString &v) {
        changePage([v](Template &t) { t.title = v; }, QStringLiteral("Название отчёта"), QStringLiteral("title"));
    });
    connect(ui->cbPageSize, &QComboBox::activated, this, &TemplateDesigner::cbPageSizeActivate);
    connect(ui->rbPortrait, &QRadioButton::clicked, this, &TemplateDesigner::orientationClick);
    connect(ui->rbLandscape, &QRadioButton::clicked, this, &TemplateDesigner::orientationClick);
    // The margin is passed as a member pointer so that one handler serves all four fields.
    // changePage may refuse the number and put the old one back in the field.
    auto margin = [this](QDoubleSpinBox *sb, double PageSetup::*field, const char *key) {
        connect(sb, &QDoubleSpinBox::valueChanged, this, [this, field, key](double v) {
            changePage([field, v](Template &t) { t.page.*field = v; }, QStringLiteral("Поля страницы"),
                       QString::fromLatin1(key));
        });
    };
    margin(ui->sbLeft, &PageSetup::leftMm, "left");
    margin(ui->sbTop, &PageSetup::topMm, "top");
    margin(ui->sbRight, &PageSetup::rightMm, "right");
    margin(ui->sbBottom, &PageSetup::bottomMm, "bottom");
    // Texts that used the default font follow it; the others keep their own.
    auto defaultFont = [](Template &t, const std::function<void(FontSpec &)> &edit) {
        // The old font is copied first because edit changes t.font in place, and the loop needs
        // the former value to tell which texts were using it. With a default of 10 pt changed to
        // 12, a text equal to the old default becomes 12 and one set to 14 stays.
        const FontSpec old = t.font;
        edit(t.font);
        for (TemplateBand &b : t.bands)
            for (TemplateItem &it : b.items)
                if (it.kind == TemplateItem::Kind::Text && it.font == old)
                    it.font = t.font;
    };
    // defaultFont is captured by value because the connection outlives this function. The inner
    // lambdas may capture by reference, since changePage runs them before it returns.
    connect(ui->cbDefFamily, &QComboBox::currentTextChanged, this, [this, defaultFont](const QString &f) {
        if (!f.trimmed().isEmpty())
            changePage([&](Template &t) { defaultFont(t, [&](FontSpec &s) { s.families = f.trimmed(); }); },
                       QStringLiteral("Шрифт по умолчанию"), QStringLiteral("deffamily"));
    });
    connect(ui->sbDefSize, &QDoubleSpinBox::valueChanged, this, [this, defaultFont](double v) {
        changePage([&](Template &t) { defaultFont(t, [v](FontSpec &s) { s.sizePt = v; }); },
                   QStringLiteral("Шрифт по умолчанию"), QStringLiteral("defsize"));
    });
}

// ----- applying edits

void TemplateDesigner::changeItems(const std::function<void(TemplateItem &)> &edit, const QString &what,
                                   const QString &key)
{
    // Filling the widgets from the model fires the same signals as a user's edit. Without this
    // test a refresh would write the first item's values into the whole selection.
    if (m_refreshing || m_doc->selection().empty())
        return;
    // The edit works on a copy of the state, so the document stays untouched until change is
    // called, and an edit without effect can simply be dropped.
    DesignDoc::State s = m_doc->state();
    for (ItemRef r : s.sel)
        edit(s.t.bands[size_t(r.band)].items[size_t(r.item)]);
    // The written forms are compared, so an edit that leaves the saved template the same never
    // reaches change. Examples are pressing the alignment button already in force, or giving text
    // to a line.
    if (writeTemplate(s.t) == writeTemplate(m_doc->templ()))
        return;
    // The selected items become part of the key, so the same field edited on another selection
    // gets a different one. For "geom0" with items 2 and 3 of band 1 it is "geom0:1.2:1.3". An
    // empty key stays empty.
    QString mergeKey;
    if (!key.isEmpty()) {
        mergeKey = key;
        for (ItemRef r : s.sel)
            mergeKey += QStringLiteral(":%1.%2").arg(r.band).arg(r.item);
    }
    m_doc->change(s, what, mergeKey);
}

// A negative band index means there is no current band, and nothing is changed. The band number is
// added to the key, as in "bandHeight:2", so edits of different bands have different keys. Unlike
// changeItems, this does not compare the result with the old template.
void TemplateDesigner::changeBand(const std::function<void(TemplateBand &)> &edit, const QString &what,
                                  const QString &key)
{
    const int b = m_doc->currentBand();
    if (m_refreshing || b < 0)
        return;
    DesignDoc::State s = m_doc->state();
    edit(s.t.bands[size_t(b)]);
    m_doc->change(s, what, key.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(key).arg(b));
}

// Every page setting passes through here, so a new paper size or orientation is checked against
// the margins just as a new margin is. The edit runs on a copy, and refusing it leaves the
// document as it was.
void TemplateDesigner::changePage(const std::function<void(Template &)> &edit, const QString &what, const QString &key)
{
    if (m_refreshing)
        return;
    Template t = m_doc->templ();
    edit(t);
    // More than 10 mm must remain between opposite margins. On a page 210 wide, margins of 20 and
    // 180 add up to 200 and are refused, while 20 and 179 leave 11 and pass.
    const PageSetup &p = t.page;
    // Margins that leave no room to print are not taken; the fields show the page as it is.
    if (p.leftMm + p.rightMm >= p.widthMm - 10 || p.topMm + p.bottomMm >= p.heightMm - 10) {
        // The refused number differs from the model's, so setSpin overwrites it even in the field
        // that has the focus. A refused paper size or orientation is put back the same way.
        refreshPagePanel();
        return;
    }
    m_doc->change(t, what, key);
}

// A parse error is shown but does not stop the text from being stored. While a value is being
// typed, "${Pr" is a normal intermediate state, and refusing it would lose what the user has
// entered.
void TemplateDesigner::edTextChange()
{
    // Control characters (pasted from elsewhere) cannot be kept in the XML file; a tab and line breaks can.
    QString text = ui->edText->toPlainText();
    // The cleaning is done on a copy, so the box can still show the removed characters until
    // refreshItemPanel finds that the two texts differ.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
    std::vector<TextPiece> pieces;
    QString error;
    showError(ui->lbTextErr, parseTextHoles(text, pieces, &error) ? QString() : error);
    changeItems(
        [&text](TemplateItem &it) {
            // Other kinds of item are passed over. If nothing in the selection takes text,
            // changeItems sees no difference and stops.
            if (it.kind == TemplateItem::Kind::Text || it.kind == TemplateItem::Kind::Qr)
                it.text = text;
        },
        QStringLiteral("Текст"), QStringLiteral("text"));
}

void TemplateDesigner::edConditionChange()
{
    const QString text = ui->edCondition->text();
    QString error;
    // An empty condition gets its own message before the parser is asked. If the parser fails
    // without giving a reason, a general message is used, since an empty one would hide the label.
    if (text.trimmed().isEmpty())
        error = QStringLiteral("у заголовка группы должно быть условие");
    else if (!parseExpression(text, &error))
        error = error.isEmpty() ? QStringLiteral("выражение не разобрано") : error;
    showError(ui->lbCondErr, error);
    // The condition is stored as typed, spaces included and even when it does not parse.
    // refreshBandPanel then finds the same text in the field and leaves the cursor where it is.
    changeBand([text](TemplateBand &b) { b.condition = text; }, QStringLiteral("Условие группы"),
               QStringLiteral("condition"));
}

void TemplateDesigner::cbFormatActivate(int index)
{
    // Positions match the entries of cbFormat, and entry 0 inserts nothing. The suffix goes in at
    // the cursor, so with the cursor after Prc in "${Prc}", the second entry gives "${Prc|money}".
    static const char *const formats[] = {"", "|money", "|number(2)", "|date", "|datetime"};
    if (index > 0 && index < int(std::size(formats)) && ui->edText->isEnabled()) {
        ui->edText->insertPlainText(QString::fromLatin1(formats[index]));
        ui->edText->setFocus(Qt::OtherFocusReason);
    }
    // The combo works as a menu and goes back to its first entry after a choice. setCurrentIndex
    // does not emit activated, so this function is not entered again.
    ui->cbFormat->setCurrentIndex(0);
}

void TemplateDesigner::insertName(const QString &name)
{
    if (!ui->edText->isEnabled()) {
        ui->lbStatus->setText(QStringLiteral("Выберите текстовый объект, чтобы вставить в него имя."));
        return;
    }
    // The tab is brought forward first, so that the focus lands in a box the user can see. The
    // insertion replaces any selected text, and its textChanged signal takes it on to
    // edTextChange.
    ui->tabProps->setCurrentWidget(ui->tsItem);
    ui->edText->insertPlainText(QStringLiteral("${%1}").arg(name));
    ui->edText->setFocus(Qt::OtherFocusReason);
}

void TemplateDesigner::cbPageSizeActivate(int index)
{
    // The extra index that refreshPagePanel selects for an unlisted size falls out of range here,
    // so choosing it leaves the page as it is.
    if (index < 0 || index >= int(std::size(kPapers)))
        return;
    const PaperSize paper = kPapers[index];
    changePage(
        [paper](Template &t) {
            // The table holds upright sizes, so they are exchanged for a landscape page: 210 by
            // 297 becomes 297 wide and 210 high.
            t.page.widthMm = t.page.landscape ? paper.h : paper.w;
            t.page.heightMm = t.page.landscape ? paper.w : paper.h;
        },
        QStringLiteral("Формат страницы"), {});
}

void TemplateDesigner::orientationClick()
{
    const bool landscape = ui->rbLandscape->isChecked();
    changePage(
        [landscape](Template &t) {
            // Clicking the button that is already chosen must not swap the sides, or the page
            // would turn while its landscape flag stayed the same.
            if (t.page.landscape == landscape)
                return;
            t.page.landscape = landscape;
            // Flag and sides change together, but the margins keep their edges. An upright 210 by
            // 297 page with 150 above and 60 below cannot be turned: 210 exceeds the 200 allowed,
            // so changePage refuses it and the old button is set again.
            std::swap(t.page.widthMm, t.page.heightMm);
        },
        QStringLiteral("Ориентация"), {});
}

void TemplateDesigner::pickColor(bool fill)
{
    const auto &sel = m_doc->selection();
    if (sel.empty())
        return;
    const TemplateItem *first = m_doc->item(sel.front());
    // The first selected item supplies the starting colour, and an item without a fill starts from
    // white. The item is read before the dialog opens and not used afterwards.
    const QColor start = fill ? (first->fill.isValid() ? first->fill : QColor(Qt::white)) : first->color;
    const QColor c =
        QColorDialog::getColor(start, this, fill ? QStringLiteral("Цвет заливки") : QStringLiteral("Цвет"));
    // A cancelled dialog returns an invalid colour. Storing that as a fill would remove the fill.
    if (!c.isValid())
        return;
    changeItems(
        [fill, c](TemplateItem &it) {
            if (fill)
                it.fill = c;
            else
                it.color = c;
        },
        fill ? QStringLiteral("Цвет заливки") : QStringLiteral("Цвет"), {});
}

// ----- showing the model

void TemplateDesigner::refreshPanels()
{
    // The flag stays set across all three refreshes, so no widget signal is taken for an edit in
    // between. updateActions runs after it is cleared.
    m_refreshing = true;
    refreshItemPanel();
    refreshBandPanel();
    refreshPagePanel();
    m_refreshing = false;
    updateActions();
}

void TemplateDesigner::refreshItemPanel()
{
    // The earlier value is restored at the end instead of false. Otherwise the first panel to
    // finish would drop the guard while refreshPanels is still filling the others.
    const bool was = m_refreshing;
    m_refreshing = true;
    const auto &sel = m_doc->selection();
    // With several items selected, the first one supplies the values and decides which groups are
    // shown.
    const TemplateItem *it = sel.empty() ? nullptr : m_doc->item(sel.front());
    const bool single = sel.size() == 1;
    const bool text = it && it->kind == TemplateItem::Kind::Text;
    const bool line = it && it->kind == TemplateItem::Kind::Line;
    const bool qr = it && it->kind == TemplateItem::Kind::Qr;
    if (!it)
        ui->lbItemKind->setText(QStringLiteral("Ничего не выбрано"));
    else if (single)
        ui->lbItemKind->setText(kindTitle(it->kind));
    else
        ui->lbItemKind->setText(QStringLiteral("Выбрано объектов: %1").arg(sel.size()));
    // Only what the selection has is shown; with nothing selected, a word on how to begin.
    ui->lbItemHint->setVisible(!it);
    ui->gbGeom->setVisible(it != nullptr);
    // Position and size remain visible for several items but cannot be edited, because one number
    // would put them all in the same place.
    ui->gbGeom->setEnabled(single);
    // Text is offered for a single item, since typing would give the whole selection the same
    // text. The font group has no such limit and depends on the first item being a text.
    ui->gbText->setVisible(single && (text || qr));
    ui->gbText->setEnabled(single && (text || qr));
    ui->gbFont->setVisible(text);
    ui->gbFont->setEnabled(text);
    ui->gbLines->setVisible(it != nullptr);
    ui->lbX->setText(line ? QStringLiteral("X1:") : QStringLiteral("X:"));
    ui->lbY->setText(line ? QStringLiteral("Y1:") : QStringLiteral("Y:"));
    ui->lbW->setText(line ? QStringLiteral("X2:") : QStringLiteral("Ширина:"));
    ui->lbH->setText(line ? QStringLiteral("Y2:") : QStringLiteral("Высота:"));
    if (it) {
        setSpin(ui->sbX, it->rect.left());
        setSpin(ui->sbY, it->rect.top());
        // A line shows its far ends here in place of a width and height, matching how
        // connectItemGeometry reads these two fields.
        setSpin(ui->sbW, line ? it->rect.right() : it->rect.width());
        setSpin(ui->sbH, line ? it->rect.bottom() : it->rect.height());
    }
    const QString shownText = single && (text || qr) ? it->text : QString();
    // Setting the same text again would send the cursor back to the start during typing, so it is
    // replaced when it differs. The blocker keeps edTextChange from running on text that came from
    // the model.
    if (ui->edText->toPlainText() != shownText) {
        const QSignalBlocker block(ui->edText);
        ui->edText->setPlainText(shownText);
    }
    std::vector<TextPiece> pieces;
    QString error;
    // With the signal blocked, the error label would still describe the previous item, so the text
    // is checked again here.
    showError(ui->lbTextErr, parseTextHoles(shownText, pieces, &error) ? QString() : error);
    if (it) {
        if (ui->cbFamily->currentText() != it->font.families)
            ui->cbFamily->setCurrentText(it->font.families);
        setSpin(ui->sbSize, it->font.sizePt);
        ui->btBold->setChecked(it->font.bold);
        ui->btItalic->setChecked(it->font.italic);
        ui->btUnderline->setChecked(it->font.underline);
        // Left is the default: it is shown for any alignment without the centre or right bit,
        // including zero.
        ui->btAlignLeft->setChecked(!(it->align & (Qt::AlignHCenter | Qt::AlignRight)));
        ui->btAlignCenter->setChecked(it->align & Qt::AlignHCenter);
        ui->btAlignRight->setChecked(it->align & Qt::AlignRight);
        ui->chWrap->setChecked(it->wrap);
        ui->chBorder->setChecked(it->border);
        setSpin(ui->sbPen, it->penMm);
        setColorButton(ui->btColor, it->color);
        ui->chFill->setChecked(it->fill.isValid());
        setColorButton(ui->btFill, it->fill);
    }
    const bool image = it && it->kind == TemplateItem::Kind::Image;
    const bool fills = it && (text || it->kind == TemplateItem::Kind::Rect);
    ui->gbLines->setTitle(image ? QStringLiteral("Рисунок") : QStringLiteral("Линии и цвета"));
    ui->flLines->setRowVisible(ui->chBorder, text);
    ui->flLines->setRowVisible(ui->sbPen, it && !image && !qr);
    ui->flLines->setRowVisible(ui->btColor, it && !image);
    ui->flLines->setRowVisible(ui->chFill, fills);
    ui->flLines->setRowVisible(ui->btFill, fills);
    ui->flLines->setRowVisible(ui->btImage, image);
    // A fill colour can be picked once chFill has given the item a fill.
    ui->btFill->setEnabled(fills && it->fill.isValid());
    m_refreshing = was;
}

void TemplateDesigner::refreshBandPanel()
{
    const bool was = m_refreshing;
    m_refreshing = true;
    const int b = m_doc->currentBand();
    // Without a current band the tab is disabled, and its fields keep the values of the band shown
    // last.
    ui->tsBand->setEnabled(b >= 0);
    if (b >= 0) {
        const TemplateBand &band = m_doc->templ().bands[size_t(b)];
        ui->cbBandKind->setCurrentIndex(int(band.kind));
        setSpin(ui->sbBandHeight, band.heightMm);
        // Clearing and refilling the list changes its current text several times, and the blocker
        // keeps those passing values from being reported as a new data set.
        const QSignalBlocker block(ui->cbDataSet);
        ui->cbDataSet->clear();
        // The blank entry lets a band have no data set. It is also the one entry left when
        // m_dataSetsHidden is set.
        ui->cbDataSet->addItem(QString());
        if (!m_dataSetsHidden)
            for (const DesignerDataSet &ds : m_names.dataSets)
                ui->cbDataSet->addItem(ds.name);
        // The stored name is set after the list is filled, because clear has dropped the current
        // text.
        ui->cbDataSet->setCurrentText(band.dataSet);
        if (ui->edGroup->text() != band.group)
            ui->edGroup->setText(band.group);
        if (ui->edCondition->text() != band.condition)
            ui->edCondition->setText(band.condition);
        const bool group = band.kind == BandKind::GroupHeader || band.kind == BandKind::GroupFooter;
        // A footer shares the group name with its header, but the condition and the new page
        // option are open to the header alone.
        const bool header = band.kind == BandKind::GroupHeader;
        const bool withData = group || band.kind == BandKind::Detail || band.kind == BandKind::ColumnHeader;
        ui->cbDataSet->setEnabled(withData);
        ui->edGroup->setEnabled(group);
        ui->edCondition->setEnabled(header);
        ui->chNewPage->setEnabled(header);
        ui->chNewPage->setChecked(band.newPage);
        QString error;
        if (header && band.condition.trimmed().isEmpty())
            error = QStringLiteral("у заголовка группы должно быть условие");
        else if (header && !parseExpression(band.condition, &error) && error.isEmpty())
            error = QStringLiteral("выражение не разобрано");
        showError(ui->lbCondErr, header ? error : QString());
    }
    m_refreshing = was;
}

void TemplateDesigner::refreshPagePanel()
{
    const bool was = m_refreshing;
    m_refreshing = true;
    const Template &t = m_doc->templ();
    if (ui->edTitle->text() != t.title)
        ui->edTitle->setText(t.title);
    // Comparing the short and long sides makes the match independent of orientation: a page of 297
    // by 210 is found as 210 by 297.
    const double shortSide = std::min(t.page.widthMm, t.page.heightMm);
    const double longSide = std::max(t.page.widthMm, t.page.heightMm);
    int paper = int(std::size(kPapers));
    // Half a millimetre of tolerance accepts rounded sizes. A page of 216 by 279 matches 215.9 by
    // 279.4, with differences of 0.1 and 0.4.
    for (int i = 0; i < int(std::size(kPapers)); ++i)
        if (std::abs(kPapers[i].w - shortSide) < 0.5 && std::abs(kPapers[i].h - longSide) < 0.5)
            paper = i;
    ui->cbPageSize->setCurrentIndex(paper);
    // setChecked does not emit clicked, so showing the orientation does not run orientationClick.
    ui->rbPortrait->setChecked(!t.page.landscape);
    ui->rbLandscape->setChecked(t.page.landscape);
    setSpin(ui->sbLeft, t.page.leftMm);
    setSpin(ui->sbTop, t.page.topMm);
    setSpin(ui->sbRight, t.page.rightMm);
    setSpin(ui->sbBottom, t.page.bottomMm);
    if (ui->cbDefFamily->currentText() != t.font.families)
        ui->cbDefFamily->setCurrentText(t.font.families);
    setSpin(ui->sbDefSize, t.font.sizePt);
    m_refreshing = was;
}

} // namespace fb::report
