/*
 * Builds the template designer's window around one DesignDoc, which the canvas, the rulers, the
 * panels and the commands share. An editing command usually takes the document's state, passes it
 * through a free function such as addBand or alignItems, and hands the result to change() with a
 * title. The document's signals then refresh the panels, the status line, the caption and the
 * enabled commands. Template files are loaded into a scratch Report both on opening and before
 * writing, so one the engine refuses neither replaces the open document nor reaches the disk. The
 * constructor has to create the actions before it connects signals and calls newTemplate(),
 * because both use them.
 */
#include "platform/report/designer/TemplateDesigner.h"
#include "ui_TemplateDesigner.h"

#include "platform/report/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/designer/DesignEdit.h"
#include "platform/report/designer/DesignerIcons.h"
#include "platform/report/designer/MmRuler.h"
#include "platform/report/designer/TemplateCanvas.h"
#include "platform/ui/Dialogs.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

namespace fb::report {

namespace {

const QString kFilter = QStringLiteral("Шаблоны отчётов (*.lrf)");
// Percentages in rising order, because the zoom commands step through them by index.
// createToolBar() starts on index 2, so 100 has to stay there.
constexpr int kZooms[] = {50, 75, 100, 125, 150, 200, 300};

QString fileTitle(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("Новый шаблон") : QFileInfo(path).fileName();
}

} // namespace

// The flags ask for an ordinary window with minimise and maximise buttons. The document is a child
// of the dialog, so Qt deletes it with the window.
TemplateDesigner::TemplateDesigner(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TemplateDesigner>()), m_dialogs(dialogs), m_doc(new DesignDoc(this))
{
    // Everything below works on the widgets made here, so this stays first.
    ui->setupUi(this);
    // Created without a parent; setWidget() below hands the canvas over to the scroll area, which
    // then owns it.
    m_canvas = new TemplateCanvas(*m_doc);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    ui->scrCanvas->setWidget(m_canvas);
    ui->scrCanvas->setBackgroundRole(QPalette::Dark);
    m_hRuler = new MmRuler(Qt::Horizontal, m_canvas, ui->pnlCanvas);
    m_vRuler = new MmRuler(Qt::Vertical, m_canvas, ui->pnlCanvas);
    ui->glCanvas->addWidget(m_hRuler, 0, 1);
    ui->glCanvas->addWidget(m_vRuler, 1, 0);
    // A blank widget for the grid cell where the two rulers meet, as wide as the vertical one and
    // as high as the horizontal one.
    auto *corner = new QWidget(ui->pnlCanvas);
    corner->setFixedSize(m_vRuler->sizeHint().width(), m_hRuler->sizeHint().height());
    ui->glCanvas->addWidget(corner, 0, 0);
    // Scrolling shifts the canvas under its viewport without changing its layout, so the rulers
    // have to be repainted for each move of either bar.
    for (QScrollBar *bar : {ui->scrCanvas->horizontalScrollBar(), ui->scrCanvas->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, m_hRuler, qOverload<>(&MmRuler::update));
        connect(bar, &QScrollBar::valueChanged, m_vRuler, qOverload<>(&MmRuler::update));
    }
    // When the window grows, the extra width goes to the first pane, and the second keeps its
    // size.
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 0);
    ui->splMain->setSizes({880, 360});
    ui->lbStatus->setContentsMargins(8, 3, 8, 3);
    ui->lbStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ui->vlMain->setStretchFactor(ui->splMain, 1);
    // Return in a field must not press a button of the panel.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    ui->tabProps->setCurrentWidget(ui->tsItem);

    // The slots and lambdas connected below use the action pointers, which are null until this
    // call.
    createActions();
    connectPanels();
    connect(m_doc, &DesignDoc::templateChanged, this, &TemplateDesigner::refreshPanels);
    connect(m_doc, &DesignDoc::selectionChanged, this, &TemplateDesigner::refreshPanels);
    connect(m_doc, &DesignDoc::selectionChanged, this, &TemplateDesigner::updateActions);
    connect(m_doc, &DesignDoc::selectionChanged, this, &TemplateDesigner::updateStatus);
    connect(m_doc, &DesignDoc::templateChanged, this, &TemplateDesigner::updateStatus);
    // The caption shows the modified mark, so it follows the undo stack: cleanChanged when the
    // saved state is left or reached again, indexChanged on every step.
    connect(&m_doc->undoStack(), &QUndoStack::cleanChanged, this, &TemplateDesigner::updateCaption);
    connect(&m_doc->undoStack(), &QUndoStack::indexChanged, this, &TemplateDesigner::updateCaption);
    // setChecked() emits toggled but not triggered, so the setTool() connection made in
    // connectActions() does not run; only the checked command changes.
    connect(m_canvas, &TemplateCanvas::toolFinished, miToolSelect, [this] { miToolSelect->setChecked(true); });
    // The item tab is brought forward in any case, but the focus moves only when the text field is
    // enabled for what is selected.
    connect(m_canvas, &TemplateCanvas::itemActivated, this, [this] {
        ui->tabProps->setCurrentWidget(ui->tsItem);
        if (ui->edText->isEnabled())
            ui->edText->setFocus(Qt::OtherFocusReason);
    });
    // Only the sign of the step count is used, so one signal moves one place in the zoom list.
    // Going through the actions keeps the zoom box and the canvas in step.
    connect(m_canvas, &TemplateCanvas::zoomStep, this,
            [this](int steps) { (steps > 0 ? miZoomIn : miZoomOut)->trigger(); });
    connect(ui->tvNames, &QTreeWidget::itemDoubleClicked, this, &TemplateDesigner::tvNamesDoubleClick);

    fillNames();
    newTemplate();
}

// Defined here because the header only forward-declares Ui::TemplateDesigner, and unique_ptr needs
// the complete type to delete it.
TemplateDesigner::~TemplateDesigner() = default;

// Makes an action owned by the window. With a key, the tool tip gets the shortcut and loses the
// ellipsis, so "Открыть…" with Ctrl+O reads "Открыть (Ctrl+O)"; without a key Qt derives the tip
// from the text.
QAction *TemplateDesigner::action(const QString &text, const QString &icon, const QKeySequence &key)
{
    auto *a = new QAction(designerIcon(icon), text, this);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(QStringLiteral("…")),
                                                    key.toString(QKeySequence::NativeText)));
    }
    return a;
}

// The order matters: the menu and the tool bar place actions that must already exist, and
// connectActions() also connects the zoom box, which createToolBar() makes.
void TemplateDesigner::createActions()
{
    createFileEditActions();
    createInsertActions();
    createBandActions();
    createAlignActions();
    miZoomIn = action(QStringLiteral("Крупнее"), QStringLiteral("zoomIn"), QKeySequence::ZoomIn);
    miZoomOut = action(QStringLiteral("Мельче"), QStringLiteral("zoomOut"), QKeySequence::ZoomOut);
    createMenu();
    createToolBar();
    connectActions();
}

// The file and edit commands.
void TemplateDesigner::createFileEditActions()
{
    miNew = action(QStringLiteral("Новый"), QStringLiteral("new"), QKeySequence::New);
    miOpen = action(QStringLiteral("Открыть…"), QStringLiteral("open"), QKeySequence::Open);
    miSave = action(QStringLiteral("Сохранить"), QStringLiteral("save"), QKeySequence::Save);
    miSaveAs = action(QStringLiteral("Сохранить как…"), {}, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    miPreview = action(QStringLiteral("Просмотр"), QStringLiteral("preview"), QKeySequence(QStringLiteral("Ctrl+P")));
    miClose = action(QStringLiteral("Закрыть"), {});
    // The stack enables and disables its own undo and redo actions and adds the step's title to
    // their text, so updateActions() leaves both alone.
    miUndo = m_doc->undoStack().createUndoAction(this, QStringLiteral("Отменить"));
    miUndo->setIcon(designerIcon(QStringLiteral("undo")));
    miUndo->setShortcut(QKeySequence::Undo);
    miRedo = m_doc->undoStack().createRedoAction(this, QStringLiteral("Повторить"));
    miRedo->setIcon(designerIcon(QStringLiteral("redo")));
    miRedo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    miCut = action(QStringLiteral("Вырезать"), QStringLiteral("cut"), QKeySequence::Cut);
    miCopy = action(QStringLiteral("Копировать"), QStringLiteral("copy"), QKeySequence::Copy);
    miPaste = action(QStringLiteral("Вставить"), QStringLiteral("paste"), QKeySequence::Paste);
    miDelete = action(QStringLiteral("Удалить"), QStringLiteral("delete"), QKeySequence::Delete);
    miSelectAll = action(QStringLiteral("Выделить всё в полосе"), {}, QKeySequence::SelectAll);
    // Editing keys belong to the sheet; in the property fields they edit the text.
    for (QAction *a : {miCut, miCopy, miPaste, miDelete, miSelectAll}) {
        // With this context a key works only while a widget that holds the action has the focus.
        // That is why the action is also added to the canvas; the menu and tool bar entries alone
        // would not make the key work on the sheet.
        a->setShortcutContext(Qt::WidgetShortcut);
        m_canvas->addAction(a);
    }
}

// The drawing tools, one checked at a time, and a picture.
void TemplateDesigner::createInsertActions()
{
    miToolSelect = action(QStringLiteral("Выбор"), QStringLiteral("select"));
    miToolText = action(QStringLiteral("Текст"), QStringLiteral("text"));
    miToolLine = action(QStringLiteral("Линия"), QStringLiteral("line"));
    miToolRect = action(QStringLiteral("Прямоугольник"), QStringLiteral("rect"));
    miToolQr = action(QStringLiteral("QR-код"), QStringLiteral("qr"));
    // An action group is exclusive by default, so checking one tool unchecks the one before it.
    auto *tools = new QActionGroup(this);
    for (QAction *a : {miToolSelect, miToolText, miToolLine, miToolRect, miToolQr}) {
        a->setCheckable(true);
        tools->addAction(a);
    }
    // Matches the canvas, which starts with Tool::Select. No handler is connected yet, so nothing
    // else happens here.
    miToolSelect->setChecked(true);
    // Not part of the group: it asks for a file and inserts the picture at once, instead of
    // switching the canvas to a mode.
    miImage = action(QStringLiteral("Рисунок…"), QStringLiteral("image"));
}

// The band commands and the menu of bands to add.
void TemplateDesigner::createBandActions()
{
    miBandDelete = action(QStringLiteral("Удалить полосу"), QStringLiteral("bandDelete"));
    miBandUp = action(QStringLiteral("Полосу выше"), QStringLiteral("up"));
    miBandDown = action(QStringLiteral("Полосу ниже"), QStringLiteral("down"));
    mnBandAdd = new QMenu(QStringLiteral("Добавить полосу"), this);
    mnBandAdd->setIcon(designerIcon(QStringLiteral("bandAdd")));
    // Walks the enumerators as numbers, which relies on their running from 0 without gaps up to
    // PageFooter. A kind declared after PageFooter would not be offered in the menu.
    for (int k = 0; k <= int(BandKind::PageFooter); ++k) {
        const auto kind = BandKind(k);
        QAction *a = mnBandAdd->addAction(bandKindTitle(kind));
        // The kind is captured by value, since the loop variable is gone by the time the command
        // is used. After the change the band tab is shown, ready for the new band's properties.
        connect(a, &QAction::triggered, this, [this, kind] {
            m_doc->change(addBand(m_doc->state(), kind), QStringLiteral("Новая полоса"));
            ui->tabProps->setCurrentWidget(ui->tsBand);
        });
    }
}

// Aligning and sizing the selected items by the first of them.
void TemplateDesigner::createAlignActions()
{
    struct AlignDef {
        const char *text, *icon;
        AlignHow how;
    };
    // createToolBar() leaves the last entry out, so a new alignment that should have a button goes
    // before it.
    static const AlignDef aligns[] = {{"По левому краю", "alignLeft", AlignHow::Left},
                                      {"По правому краю", "alignRight", AlignHow::Right},
                                      {"По верхнему краю", "alignTop", AlignHow::Top},
                                      {"По нижнему краю", "alignBottom", AlignHow::Bottom},
                                      {"Одинаковая ширина", "sameWidth", AlignHow::SameWidth},
                                      {"Одинаковая высота", "sameHeight", AlignHow::SameHeight},
                                      {"Одинаковый размер", "", AlignHow::SameSize}};
    for (const AlignDef &d : aligns) {
        QAction *a = action(QString::fromUtf8(d.text), QString::fromLatin1(d.icon));
        a->setToolTip(QStringLiteral("%1 (по первому выделенному)").arg(a->text()));
        const AlignHow how = d.how;
        // The action's own text doubles as the title of the change, so the table above is the one
        // place that words it.
        connect(a, &QAction::triggered, this,
                [this, how, a] { m_doc->change(alignItems(m_doc->state(), how), a->text()); });
        m_alignActions.push_back(a);
    }
}

// The menu bar.
void TemplateDesigner::createMenu()
{
    auto *bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("mnMain"));
    QMenu *file = bar->addMenu(QStringLiteral("&Файл"));
    file->addActions({miNew, miOpen, miSave, miSaveAs});
    file->addSeparator();
    file->addAction(miPreview);
    file->addSeparator();
    file->addAction(miClose);
    QMenu *edit = bar->addMenu(QStringLiteral("&Правка"));
    edit->addActions({miUndo, miRedo});
    edit->addSeparator();
    edit->addActions({miCut, miCopy, miPaste, miDelete});
    edit->addSeparator();
    edit->addAction(miSelectAll);
    QMenu *insert = bar->addMenu(QStringLiteral("&Вставка"));
    insert->addActions({miToolSelect, miToolText, miToolLine, miToolRect, miToolQr, miImage});
    QMenu *bands = bar->addMenu(QStringLiteral("П&олосы"));
    bands->addMenu(mnBandAdd);
    bands->addActions({miBandDelete, miBandUp, miBandDown});
    QMenu *arrange = bar->addMenu(QStringLiteral("В&ыравнивание"));
    for (QAction *a : m_alignActions)
        arrange->addAction(a);
    QMenu *view = bar->addMenu(QStringLiteral("В&ид"));
    view->addActions({miZoomIn, miZoomOut});
    // A QDialog has no menu bar of its own as QMainWindow has; the layout reserves the place above
    // its contents.
    ui->vlMain->setMenuBar(bar);
}

// The tool bar, with the zoom box.
void TemplateDesigner::createToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbMain"));
    m_toolBar->setIconSize(QSize(20, 20));
    m_toolBar->addActions({miNew, miOpen, miSave});
    m_toolBar->addSeparator();
    m_toolBar->addActions({miUndo, miRedo});
    m_toolBar->addSeparator();
    m_toolBar->addActions({miCut, miCopy, miPaste, miDelete});
    m_toolBar->addSeparator();
    m_toolBar->addActions({miToolSelect, miToolText, miToolLine, miToolRect, miToolQr, miImage});
    m_toolBar->addSeparator();
    m_toolBar->addAction(mnBandAdd->menuAction());
    // By default a tool button opens its menu only after a long press, and the menu's own action
    // has no handler here. InstantPopup makes a plain click open the list.
    if (auto *b = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(mnBandAdd->menuAction())))
        b->setPopupMode(QToolButton::InstantPopup);
    m_toolBar->addActions({miBandDelete, miBandUp, miBandDown});
    m_toolBar->addSeparator();
    // Adds all but the last alignment: of the seven entries, 0 to 5 get buttons and the same-size
    // command stays in the menu. Writing i + 1 < size() also avoids the unsigned wrap that size()
    // - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < m_alignActions.size(); ++i)
        m_toolBar->addAction(m_alignActions[i]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(miZoomOut);
    m_zoom = new QComboBox(m_toolBar);
    m_zoom->setObjectName(QStringLiteral("cbZoom"));
    // The percentage is kept as item data, so the handlers read a number and don't parse the
    // label.
    for (int z : kZooms)
        m_zoom->addItem(QStringLiteral("%1 %").arg(z), z);
    // Index 2 is 100 %, the same as the canvas's initial zoom of 1.0, so the canvas need not be
    // told.
    m_zoom->setCurrentIndex(2);
    m_toolBar->addWidget(m_zoom);
    m_toolBar->addAction(miZoomIn);
    m_toolBar->addSeparator();
    m_toolBar->addAction(miPreview);
    // The form's widgets are already in the layout; index 0 puts the tool bar above them.
    ui->vlMain->insertWidget(0, m_toolBar);
}

// The commands to what they do.
void TemplateDesigner::connectActions()
{
    connect(miNew, &QAction::triggered, this, &TemplateDesigner::miNewClick);
    connect(miOpen, &QAction::triggered, this, &TemplateDesigner::miOpenClick);
    connect(miSave, &QAction::triggered, this, &TemplateDesigner::miSaveClick);
    connect(miSaveAs, &QAction::triggered, this, &TemplateDesigner::miSaveAsClick);
    connect(miPreview, &QAction::triggered, this, &TemplateDesigner::miPreviewClick);
    // reject() ends in done(), so closing from the menu asks about unsaved changes just as the
    // window's close button does.
    connect(miClose, &QAction::triggered, this, &TemplateDesigner::reject);
    connect(miCut, &QAction::triggered, this, &TemplateDesigner::miCutClick);
    connect(miCopy, &QAction::triggered, this, &TemplateDesigner::miCopyClick);
    connect(miPaste, &QAction::triggered, this, &TemplateDesigner::miPasteClick);
    connect(miDelete, &QAction::triggered, this, &TemplateDesigner::miDeleteClick);
    connect(miSelectAll, &QAction::triggered, this, &TemplateDesigner::miSelectAllClick);
    connect(miImage, &QAction::triggered, this, &TemplateDesigner::miImageClick);
    connect(miBandDelete, &QAction::triggered, this, &TemplateDesigner::miBandDeleteClick);
    connect(miBandUp, &QAction::triggered, this,
            [this] { m_doc->change(moveBand(m_doc->state(), -1), QStringLiteral("Полоса выше")); });
    connect(miBandDown, &QAction::triggered, this,
            [this] { m_doc->change(moveBand(m_doc->state(), 1), QStringLiteral("Полоса ниже")); });
    connect(miToolSelect, &QAction::triggered, this, [this] { m_canvas->setTool(TemplateCanvas::Tool::Select); });
    connect(miToolText, &QAction::triggered, this, [this] { m_canvas->setTool(TemplateCanvas::Tool::Text); });
    connect(miToolLine, &QAction::triggered, this, [this] { m_canvas->setTool(TemplateCanvas::Tool::Line); });
    connect(miToolRect, &QAction::triggered, this, [this] { m_canvas->setTool(TemplateCanvas::Tool::Rect); });
    connect(miToolQr, &QAction::triggered, this, [this] { m_canvas->setTool(TemplateCanvas::Tool::Qr); });
    // activated comes only from the user's choice, not from setCurrentIndex(). The two zoom
    // commands below therefore call setZoomPercent() themselves.
    connect(m_zoom, &QComboBox::activated, this, [this](int i) { setZoomPercent(m_zoom->itemData(i).toInt()); });
    connect(miZoomIn, &QAction::triggered, this, [this] {
        // Held at the last entry: from index 6 (300 %) the step gives min(7, 6) = 6 and the zoom
        // stays as it is.
        m_zoom->setCurrentIndex(std::min(m_zoom->currentIndex() + 1, m_zoom->count() - 1));
        setZoomPercent(m_zoom->currentData().toInt());
    });
    connect(miZoomOut, &QAction::triggered, this, [this] {
        // Held at the first entry, so at 50 % the command changes nothing.
        m_zoom->setCurrentIndex(std::max(m_zoom->currentIndex() - 1, 0));
        setZoomPercent(m_zoom->currentData().toInt());
    });
}

// Turns a percentage into the canvas's factor: 150 becomes 1.5.
void TemplateDesigner::setZoomPercent(int percent)
{
    m_canvas->setZoom(percent / 100.0);
}

// Derives the enabled commands from the selection, the current band and the preview settings. It
// runs on selectionChanged, and code that changes something else it reads has to call it directly,
// as newTemplate(), openFile() and the preview setters do.
void TemplateDesigner::updateActions()
{
    const auto &sel = m_doc->selection();
    const bool any = !sel.empty();
    miCut->setEnabled(any);
    miCopy->setEnabled(any);
    miDelete->setEnabled(any);
    // Aligning takes the first selected item as the model, so it needs at least one more to act
    // on.
    for (QAction *a : m_alignActions)
        a->setEnabled(sel.size() > 1);
    // A negative index means that there is no current band; the band commands and pasting are then
    // off.
    const int band = m_doc->currentBand();
    const int bands = int(m_doc->templ().bands.size());
    miBandDelete->setEnabled(band >= 0);
    miBandUp->setEnabled(band > 0);
    // Off for the last band: with three bands, band 1 gives 2 < 3 and may move down, while band 2
    // gives 3 < 3 and may not.
    miBandDown->setEnabled(band >= 0 && band + 1 < bands);
    miPaste->setEnabled(band >= 0);
    // An empty std::function converts to false, so the command stays off until a previewer has
    // been set, whatever the restriction says.
    miPreview->setEnabled(!m_previewDisabled && m_previewer);
}

void TemplateDesigner::updateStatus()
{
    const auto &sel = m_doc->selection();
    const int b = m_doc->currentBand();
    QStringList parts;
    if (b >= 0)
        parts << QStringLiteral("Полоса: %1").arg(bandKindTitle(m_doc->templ().bands[size_t(b)].kind));
    if (sel.size() == 1) {
        // The pointer is used without a check, so the selection must refer only to items that
        // exist in the current template.
        const QRectF r = m_doc->item(sel.front())->rect;
        // Format 'g' with 6 digits drops trailing zeros: 40.0 prints as 40 and 12.5 as 12.5. The
        // size is shown without its sign, because a rectangle's width or height can be stored as
        // negative.
        parts << QStringLiteral("X %1 мм, Y %2 мм").arg(r.left(), 0, 'g', 6).arg(r.top(), 0, 'g', 6)
              << QStringLiteral("%1 × %2 мм").arg(std::abs(r.width()), 0, 'g', 6).arg(std::abs(r.height()), 0, 'g', 6);
    } else if (sel.size() > 1) {
        parts << QStringLiteral("выбрано объектов: %1").arg(sel.size());
    }
    ui->lbStatus->setText(parts.join(QStringLiteral("   ·   ")));
}

void TemplateDesigner::updateCaption()
{
    // Qt replaces the [*] mark with the platform's sign of unsaved changes, or with nothing,
    // according to setWindowModified(). Without the mark in the title, that call would have
    // nothing to show.
    setWindowTitle(QStringLiteral("%1[*] — Редактор шаблонов").arg(fileTitle(m_doc->path())));
    setWindowModified(m_doc->isModified());
}

// ----- settings

void TemplateDesigner::setNames(DesignerNames names)
{
    // The new names replace the old ones as a whole, so the tree has to be rebuilt.
    m_names = std::move(names);
    fillNames();
}

void TemplateDesigner::setPreviewer(DesignerPreviewer previewer)
{
    // An empty function is allowed and turns the preview command off.
    m_previewer = std::move(previewer);
    updateActions();
}

void TemplateDesigner::setPreviewDisabled(bool on)
{
    m_previewDisabled = on;
    updateActions();
}

void TemplateDesigner::setDataSetsHidden(bool on)
{
    // Set before the refreshes, which run with the new value. The sets themselves stay in m_names,
    // so they come back when the setting is cleared, and the preview goes on registering them
    // meanwhile.
    m_dataSetsHidden = on;
    fillNames();
    refreshBandPanel();
}

// Rebuilds the whole tree from m_names and the fixed entries. What a row shows and what it inserts
// are separate: the first is its text, the second its Qt::UserRole data, which
// tvNamesDoubleClick() reads.
void TemplateDesigner::fillNames()
{
    // Deletes the old items, so a pointer to a row must not be kept across a refill.
    ui->tvNames->clear();
    auto group = [this](const QString &title) {
        auto *g = new QTreeWidgetItem(ui->tvNames, {title});
        QFont f = g->font(0);
        f.setBold(true);
        g->setFont(0, f);
        // Headings are enabled but cannot be selected, and they carry no insert text, so a double
        // click on one inserts nothing.
        g->setFlags(Qt::ItemIsEnabled);
        g->setExpanded(true);
        return g;
    };
    auto add = [](QTreeWidgetItem *parent, const QString &name, const QString &hint, const QString &insert) {
        auto *it = new QTreeWidgetItem(parent, {name, hint});
        it->setData(0, Qt::UserRole, insert);
        // Shows the insert text as a placeholder: the TODAY row, which inserts TODAY|date, gets
        // the tip ${TODAY|date}.
        it->setToolTip(0, QStringLiteral("${%1}").arg(insert));
    };
    // Without variables the heading is left out too, so no empty group appears.
    if (!m_names.variables.empty()) {
        QTreeWidgetItem *g = group(QStringLiteral("Переменные отчёта"));
        for (const DesignerName &v : m_names.variables)
            add(g, v.name, v.hint, v.name);
    }
    QTreeWidgetItem *b = group(QStringLiteral("Встроенные"));
    add(b, QStringLiteral("PAGE"), QStringLiteral("номер страницы"), QStringLiteral("PAGE"));
    add(b, QStringLiteral("PAGES"), QStringLiteral("число страниц"), QStringLiteral("PAGES"));
    add(b, QStringLiteral("ROW"), QStringLiteral("номер строки"), QStringLiteral("ROW"));
    add(b, QStringLiteral("TODAY"), QStringLiteral("сегодняшняя дата"), QStringLiteral("TODAY|date"));
    if (!m_dataSetsHidden) {
        for (const DesignerDataSet &ds : m_names.dataSets) {
            QTreeWidgetItem *g = group(QStringLiteral("Набор %1").arg(ds.name));
            // A field is shown by its bare name but inserted with its set: field qty of a set
            // named Items goes in as Items.qty.
            for (const QString &f : ds.fields)
                add(g, f, QStringLiteral("поле"), ds.name + u'.' + f);
        }
    }
    QTreeWidgetItem *fn = group(QStringLiteral("Итоги"));
    // The ellipsis is only for show; what is inserted has empty brackets.
    add(fn, QStringLiteral("sum(…)"), QStringLiteral("сумма по строкам"), QStringLiteral("sum()"));
    add(fn, QStringLiteral("count()"), QStringLiteral("число строк"), QStringLiteral("count()"));
    add(fn, QStringLiteral("avg(…)"), QStringLiteral("среднее"), QStringLiteral("avg()"));
    add(fn, QStringLiteral("min(…)"), QStringLiteral("наименьшее"), QStringLiteral("min()"));
    add(fn, QStringLiteral("max(…)"), QStringLiteral("наибольшее"), QStringLiteral("max()"));
    ui->tvNames->expandAll();
    // Comes after expanding, because the width is measured on the rows that are showing.
    ui->tvNames->resizeColumnToContents(0);
}

void TemplateDesigner::tvNamesDoubleClick()
{
    const QTreeWidgetItem *it = ui->tvNames->currentItem();
    // Covers both an empty tree selection and the group headings, which have no insert text.
    if (!it || it->data(0, Qt::UserRole).toString().isEmpty())
        return;
    insertName(it->data(0, Qt::UserRole).toString());
}

// ----- files

QString TemplateDesigner::workingFolder() const
{
    // A saved template's own folder, or the process's current directory while there is no file.
    // The template and picture dialogs start here.
    return m_doc->path().isEmpty() ? QDir::currentPath() : QFileInfo(m_doc->path()).absolutePath();
}

// True means that the caller may go on: nothing was modified, the user chose not to save, or the
// save succeeded. False means that the save was cancelled or failed, and the caller must leave the
// document as it is.
bool TemplateDesigner::askSaveChanges()
{
    if (!m_doc->isModified())
        return true;
    if (!m_dialogs.ask(MsgKind::Confirmation,
                       QStringLiteral("Шаблон «%1» изменён. Сохранить изменения?").arg(fileTitle(m_doc->path()))))
        return true;
    return miSaveClick();
}

// Discards the current document without asking, so a caller that may hold unsaved work goes
// through askSaveChanges() first, as miNewClick() does. The empty path later makes miSaveClick()
// ask for a name.
void TemplateDesigner::newTemplate()
{
    m_doc->reset(blankTemplate(), {});
    updateCaption();
    updateActions();
}

void TemplateDesigner::miNewClick()
{
    if (askSaveChanges())
        newTemplate();
}

void TemplateDesigner::miOpenClick()
{
    // Asked before the file dialog, because openFile() replaces the document without a question of
    // its own.
    if (!askSaveChanges())
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть шаблон"), workingFolder(), kFilter);
    if (!path.isEmpty())
        openFile(path);
}

// Reads and checks the file completely before touching the document, so each failure leaves the
// open template as it was.
bool TemplateDesigner::openFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_dialogs.messageBox(MsgKind::Warning,
                             QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, f.errorString()));
        return false;
    }
    const QByteArray bytes = f.readAll();
    // The engine's own check: what opens here, the reports can print.
    Report check;
    if (!check.loadFromData(bytes, QFileInfo(path).fileName())) {
        m_dialogs.messageBox(MsgKind::Warning,
                             QStringLiteral("Файл «%1» не открыт: это не шаблон отчёта или в нём ошибка.\n%2")
                                 .arg(QFileInfo(path).fileName(), check.errorString()));
        return false;
    }
    // The path is stored as absolute, so later saves reach the same file even if the current
    // directory changes.
    m_doc->reset(*check.templ(), QFileInfo(path).absoluteFilePath(), bytes);
    updateCaption();
    updateActions();
    return true;
}

// The result goes back through askSaveChanges(), where a false keeps the window open or the
// document in place.
bool TemplateDesigner::miSaveClick()
{
    return m_doc->path().isEmpty() ? miSaveAsClick() : saveFile(m_doc->path());
}

bool TemplateDesigner::miSaveAsClick()
{
    // A new template gets a suggested name in the working folder; one that has a file starts from
    // its own path.
    const QString start =
        m_doc->path().isEmpty() ? QDir(workingFolder()).filePath(QStringLiteral("шаблон.lrf")) : m_doc->path();
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить шаблон"), start, kFilter);
    // A cancelled dialog counts as not saved, which also stops a close or an open that was waiting
    // for it.
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".lrf");
    return saveFile(path);
}

bool TemplateDesigner::saveFile(const QString &path)
{
    const QByteArray bytes = m_doc->bytesToSave();
    // The same check as in openFile(), made before the target is touched, so a template that could
    // not be opened again never replaces a good file.
    Report check;
    if (!check.loadFromData(bytes, QFileInfo(path).fileName())) {
        m_dialogs.messageBox(MsgKind::Warning,
                             QStringLiteral("Шаблон не сохранён: в нём ошибка.\n%1").arg(check.errorString()));
        return false;
    }
    // Written beside the file and renamed over it at the end, so a full disk or a
    // crash leaves the old template whole.
    QSaveFile f(path);
    // The steps stop at the first failure, and a short write counts as one. Without a successful
    // commit(), QSaveFile drops its temporary file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        m_dialogs.messageBox(MsgKind::Warning,
                             QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, f.errorString()));
        return false;
    }
    // Only after the commit, so a failed write leaves the document modified. The path passed here
    // also makes later saves go to the new file after a "save as".
    m_doc->markSaved(QFileInfo(path).absoluteFilePath());
    updateCaption();
    return true;
}

// QDialog's accept(), reject() and close button all end here, so the question is asked in one
// place. Returning without the base call keeps the dialog open.
void TemplateDesigner::done(int result)
{
    if (!askSaveChanges())
        return;
    QDialog::done(result);
}

void TemplateDesigner::miPreviewClick()
{
    // Repeats the condition that updateActions() uses for the command, so the restriction holds
    // however the slot is called.
    if (m_previewDisabled || !m_previewer)
        return;
    // The preview runs on a separate report loaded from the current model, so it includes unsaved
    // edits and writes no file.
    Report r;
    if (!r.loadFromData(writeTemplate(m_doc->templ()), fileTitle(m_doc->path()))) {
        m_dialogs.messageBox(MsgKind::Warning,
                             QStringLiteral("Просмотр невозможен: в шаблоне ошибка.\n%1").arg(r.errorString()));
        return;
    }
    // Without the reports' data the fields print blank; the layout shows as it will be.
    for (const DesignerDataSet &ds : m_names.dataSets)
        r.addDataSet(ds.name, std::make_shared<TableData>(ds.fields, std::vector<QVariantList>{}));
    // The report is local to this call, so a previewer that needs it after returning has to make
    // its own copy.
    if (r.prepare())
        m_previewer(r.prepared(), this);
}

// ----- editing

void TemplateDesigner::miCopyClick()
{
    // Empty bytes mean that there was nothing to copy; returning then leaves the clipboard's
    // previous contents alone.
    const QByteArray bytes = copyItems(m_doc->state());
    if (bytes.isEmpty())
        return;
    // No delete is needed, because the clipboard takes ownership of the object.
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kItemsMime), bytes);
    QApplication::clipboard()->setMimeData(mime);
}

void TemplateDesigner::miCutClick()
{
    if (m_doc->selection().empty())
        return;
    // Copies first, since the deletion below takes away the items that the copy is made from.
    miCopyClick();
    m_doc->change(deleteItems(m_doc->state()), QStringLiteral("Вырезать"));
}

void TemplateDesigner::miPasteClick()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    // The paste works on a copy of the state. If pasteItems() finds nothing usable, for example
    // because the clipboard lacks this format and data() gives empty bytes, the copy is dropped
    // and the document stays unchanged.
    DesignDoc::State s = m_doc->state();
    if (pasteItems(s, mime->data(QString::fromLatin1(kItemsMime))))
        m_doc->change(s, QStringLiteral("Вставить"));
}

void TemplateDesigner::miDeleteClick()
{
    // Without a selection no change is made, so no empty step is recorded.
    if (!m_doc->selection().empty())
        m_doc->change(deleteItems(m_doc->state()), QStringLiteral("Удалить"));
}

void TemplateDesigner::miSelectAllClick()
{
    const int b = m_doc->currentBand();
    if (b < 0)
        return;
    // Items are addressed by band and index: three items in band 1 give {1,0}, {1,1} and {1,2}.
    // Items of other bands drop out of the selection.
    std::vector<ItemRef> sel;
    for (int i = 0; i < int(m_doc->templ().bands[size_t(b)].items.size()); ++i)
        sel.push_back({b, i});
    m_doc->setSelection(sel);
}

void TemplateDesigner::miImageClick()
{
    // True inserts a new item; false would replace the picture in the selected ones.
    loadImage(true);
}

void TemplateDesigner::miBandDeleteClick()
{
    const int b = m_doc->currentBand();
    if (b < 0)
        return;
    // Refers into the document itself, so it is used only before the change() below.
    const TemplateBand &band = m_doc->templ().bands[size_t(b)];
    // An empty band goes without a question; one with items is deleted only after a yes.
    if (!band.items.empty() &&
        !m_dialogs.ask(MsgKind::Confirmation, QStringLiteral("Удалить полосу «%1» вместе с её объектами (%2)?")
                                                  .arg(bandKindTitle(band.kind))
                                                  .arg(band.items.size())))
        return;
    m_doc->change(removeBand(m_doc->state()), QStringLiteral("Удалить полосу"));
}

// Serves two commands that share the file choice and its check: inserting a new picture into the
// current band, or replacing the picture in the selected items.
void TemplateDesigner::loadImage(bool newItem)
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Рисунок"), workingFolder(),
                                                      QStringLiteral("Рисунки (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    QFile f(path);
    QImage img;
    // A file that cannot be opened gives empty bytes and so ends in the same message as one that
    // is not a picture.
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Decoding proves that the file is a picture and gives its proportions. The item keeps the
    // file's original bytes, not the decoded image.
    if (bytes.isEmpty() || !img.loadFromData(bytes)) {
        m_dialogs.messageBox(
            MsgKind::Warning,
            QStringLiteral("Файл «%1» не является рисунком PNG или JPEG.").arg(QFileInfo(path).fileName()));
        return;
    }
    if (!newItem) {
        changeItems(
            [&](TemplateItem &it) {
                // The selection may mix kinds; only its picture items take the new bytes.
                if (it.kind == TemplateItem::Kind::Image)
                    it.image = bytes;
            },
            QStringLiteral("Рисунок"), {});
        return;
    }
    DesignDoc::State s = m_doc->state();
    // A negative band means that there is nowhere to put the item.
    if (s.band < 0)
        return;
    TemplateItem it;
    it.kind = TemplateItem::Kind::Image;
    it.image = bytes;
    // A width of 40 mm at most, in the picture's proportions, fitted to the band's height.
    const TemplateBand &band = s.t.bands[size_t(s.band)];
    // An 800 × 600 picture starts as 40 × 30 mm. The divisor is at least 1, so a zero width cannot
    // divide by zero.
    QSizeF size(40, 40.0 * img.height() / std::max(1, img.width()));
    // In a band 20 mm high that picture is scaled down to about 26.7 × 20 mm. Bands lower than 5
    // mm count as 5, so the picture does not shrink to almost nothing.
    if (size.height() > std::max(5.0, band.heightMm))
        size.scale(QSizeF(40, std::max(5.0, band.heightMm)), Qt::KeepAspectRatio);
    // Rounded to whole millimetres, so 26.7 becomes 27. The height is at least 1: a strip of 2000
    // × 20 pixels would be 0.4 mm high and round to 0.
    it.rect = QRectF(QPointF(0, 0), QSizeF(std::round(size.width()), std::max(1.0, std::round(size.height()))));
    s.t.bands[size_t(s.band)].items.push_back(it);
    // Selects the new picture by its index, which is the size less one only because the item has
    // already been appended.
    s.sel = {{s.band, int(s.t.bands[size_t(s.band)].items.size()) - 1}};
    m_doc->change(s, QStringLiteral("Рисунок"));
}

// ----- restrictions

DesignerRestrictions::DesignerRestrictions(TemplateDesigner &designer) : m_designer(designer)
{
    // Only a reference is kept, so the designer has to outlive this object.
    m_designer.setPreviewDisabled(true);
    m_designer.setDataSetsHidden(true);
}

DesignerRestrictions::~DesignerRestrictions()
{
    // Both settings go to false, not back to earlier values. When two such scopes overlap on one
    // designer, the first to end lifts the restrictions for both.
    m_designer.setPreviewDisabled(false);
    m_designer.setDataSetsHidden(false);
}

} // namespace fb::report
