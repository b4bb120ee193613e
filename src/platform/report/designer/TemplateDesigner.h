#pragma once

#include "platform/report/PreparedReport.h"
#include "platform/report/designer/DesignDoc.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QToolBar;

namespace Ui {
class TemplateDesigner;
}

namespace fb {
class Dialogs;
}

namespace fb::report {

class MmRuler;
class TemplateCanvas;

// A name a template can use, with a word on what it holds.
struct DesignerName {
    QString name;
    QString hint;
};
// A data set the reports give their templates, with its fields.
struct DesignerDataSet {
    QString name;
    QStringList fields;
};
// What the designer's list of names offers besides the built-ins.
struct DesignerNames {
    std::vector<DesignerName> variables;
    std::vector<DesignerDataSet> dataSets;
};

// Shows a prepared report (the program's preview window).
using DesignerPreviewer = std::function<void(const PreparedReport &report, QWidget *parent)>;

// The template designer: opens, edits and saves .lrf files. Run it modally with exec().
//
// Two settings restrict it while a caller wants: `previewDisabled` turns its
// preview command off (button and menu item; the command does nothing), and
// `dataSetsHidden` makes its list of names show no data sets. Both stay as the
// caller left them; DesignerRestrictions switches them on for a scope.
class TemplateDesigner : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool previewDisabled READ previewDisabled WRITE setPreviewDisabled)
    Q_PROPERTY(bool dataSetsHidden READ dataSetsHidden WRITE setDataSetsHidden)
public:
    explicit TemplateDesigner(Dialogs &dialogs, QWidget *parent = nullptr);
    ~TemplateDesigner() override;

    void setNames(DesignerNames names);
    void setPreviewer(DesignerPreviewer previewer);

    bool previewDisabled() const { return m_previewDisabled; }
    void setPreviewDisabled(bool on);
    bool dataSetsHidden() const { return m_dataSetsHidden; }
    void setDataSetsHidden(bool on);

    // Starts on a new, empty template with no file (what the designer shows after a clear).
    void newTemplate();
    // Opens a template file; a file that is not a template is refused with a message.
    bool openFile(const QString &path);
    // Writes the template through a temporary file; false (with a message) when it could not.
    bool saveFile(const QString &path);

    DesignDoc &doc() { return *m_doc; }
    TemplateCanvas *canvas() const { return m_canvas; }

    void done(int result) override;

private Q_SLOTS:
    void miNewClick();
    void miOpenClick();
    bool miSaveClick();
    bool miSaveAsClick();
    void miPreviewClick();
    void miCutClick();
    void miCopyClick();
    void miPasteClick();
    void miDeleteClick();
    void miSelectAllClick();
    void miImageClick();
    void miBandDeleteClick();
    void tvNamesDoubleClick();

private:
    void createActions();
    void createFileEditActions();
    void createInsertActions();
    void createBandActions();
    void createAlignActions();
    void createMenu();
    void createToolBar();
    void connectActions();
    QAction *action(const QString &text, const QString &icon, const QKeySequence &key = {});
    void updateCaption();
    void updateActions();
    void updateStatus();
    bool askSaveChanges();
    QString workingFolder() const;
    void fillNames();
    void setZoomPercent(int percent);

    // ----- the panels (TemplateDesignerPanels.cpp)
    void connectPanels();
    void stylePanels();
    void connectItemGeometry();
    void connectItemPanel();
    void connectBandPanel();
    void connectPagePanel();
    void refreshPanels();
    void refreshItemPanel();
    void refreshBandPanel();
    void refreshPagePanel();
    void changeItems(const std::function<void(TemplateItem &)> &edit, const QString &what, const QString &key);
    void changeBand(const std::function<void(TemplateBand &)> &edit, const QString &what, const QString &key);
    void changePage(const std::function<void(Template &)> &edit, const QString &what, const QString &key);
    void edTextChange();
    void edConditionChange();
    void cbFormatActivate(int index);
    void cbPageSizeActivate(int index);
    void orientationClick();
    void pickColor(bool fill);
    void loadImage(bool newItem);
    void insertName(const QString &name);

    std::unique_ptr<Ui::TemplateDesigner> ui;
    Dialogs &m_dialogs;
    DesignDoc *m_doc = nullptr;
    TemplateCanvas *m_canvas = nullptr;
    MmRuler *m_hRuler = nullptr;
    MmRuler *m_vRuler = nullptr;
    QToolBar *m_toolBar = nullptr;
    QComboBox *m_zoom = nullptr;
    DesignerNames m_names;
    DesignerPreviewer m_previewer;
    bool m_previewDisabled = false;
    bool m_dataSetsHidden = false;
    bool m_refreshing = false;

    QAction *miNew = nullptr, *miOpen = nullptr, *miSave = nullptr, *miSaveAs = nullptr, *miPreview = nullptr,
            *miClose = nullptr;
    QAction *miUndo = nullptr, *miRedo = nullptr, *miCut = nullptr, *miCopy = nullptr, *miPaste = nullptr,
            *miDelete = nullptr, *miSelectAll = nullptr;
    QAction *miToolSelect = nullptr, *miToolText = nullptr, *miToolLine = nullptr, *miToolRect = nullptr,
            *miToolQr = nullptr, *miImage = nullptr;
    QAction *miBandDelete = nullptr, *miBandUp = nullptr, *miBandDown = nullptr;
    QMenu *mnBandAdd = nullptr;
    std::vector<QAction *> m_alignActions;
    QAction *miZoomIn = nullptr, *miZoomOut = nullptr;
};

// Switches both restrictions of a designer on while it lives, and off again
// however the scope is left (a normal close, an error, an exception).
class DesignerRestrictions {
public:
    explicit DesignerRestrictions(TemplateDesigner &designer);
    ~DesignerRestrictions();
    DesignerRestrictions(const DesignerRestrictions &) = delete;
    DesignerRestrictions &operator=(const DesignerRestrictions &) = delete;

private:
    TemplateDesigner &m_designer;
};

} // namespace fb::report
