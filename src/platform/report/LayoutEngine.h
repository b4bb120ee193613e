#pragma once

// The engine behind layoutReport, internal to the layout units: the bands bound to
// the data sets and their totals worked out (Layout.cpp), a band's texts measured and
// its items laid out (LayoutBand.cpp), the bands put on pages (LayoutPages.cpp).

#include "platform/report/Layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPair>
#include <QSet>
#include <optional>

namespace fb::report::detail {

constexpr double kEps = 0.001;
constexpr double kUnitsPerMm = 100; // the layout measures text in hundredths of a millimetre
constexpr double kPadMm = 0.5;      // inside a framed text

// A plain ${PAGES}: filled in once the pages are counted.
bool isPlainPages(const TextPiece &p);

// One printed band before it is put on a page: items relative to its top.
struct Instance {
    double height = 0;
    std::vector<PreparedItem> items;
    std::vector<QRectF> whole; // what a page break must not cut besides texts and pictures (QR codes)
};

// A font's measures, and the advances of single characters as they are met.
struct Metrics {
    QFont font;
    double lineMm;
    QFontMetricsF fm;
    std::vector<double> table;       // of single characters, in layout units
    QHash<char16_t, double> advance; // beyond the table
};

class LayoutEngine : public EvalContext {
public:
    LayoutEngine(const LayoutInput &in, PreparedReport &out, std::vector<ReportMessage> &warnings);

    void run();

    // ----- EvalContext
    int fieldRow(const ExprNode &n) const;
    QVariant nameValue(const ExprNode &n) override;
    QVariant aggregateValue(const ExprNode &n) override;

private:
    struct Section {
        int detail = -1; // band index
        int set = -1;
        int columnHeader = -1;
        std::vector<int> headers;             // group header bands, outer first
        std::vector<int> footers;             // footer band of each level, or -1
        std::vector<std::vector<int>> starts; // per level: the first row of each group
    };
    // A band's item as measured: its lines, and how far it grows and moves down.
    struct Laid {
        QStringList lines;
        int font = 0;
        double height = 0, growth = 0, shift = 0;
    };

    // ----- names (Layout.cpp)
    int setIndex(const QString &name) const;
    void warn(int line, const QString &text, const QString &key);
    bool bindField(const ExprNode &n, int set) const;
    void bindNode(const ExprNode &n, int bandSet) const;
    void bindExpr(const ExprNode &e, int bandSet) const;
    int bandSet(const TemplateBand &b);
    void bindAll();
    void buildSections();
    int rowCount(int set) const;

    // ----- totals, worked out before anything is laid out (Layout.cpp)
    void accumulate(const CompiledBand &cb, int set, int from, int to, int key);
    void prePass();

    // ----- text measuring (LayoutBand.cpp)
    int fontIndex(const FontSpec &fontSpec);
    Metrics &metrics(int font);
    void wrap(const QString &text, Metrics &m, double widthMm, bool wrapWords, QStringList &out);
    QString pieceText(const TextPiece &p);
    QString itemText(const CompiledItem &ci);
    void itemLines(const CompiledItem &ci, size_t slot, Metrics &m, double widthMm, QStringList &out, bool &figure);
    void fitLine(QString &text, int &lineFont, double widthMm, bool figure);

    // ----- a band laid out on its own (LayoutBand.cpp)
    Instance layoutBand(int bandIndex);
    bool measureItems(int bandIndex);
    bool measureText(const CompiledItem &ci, size_t slot, Laid &laid);
    double shiftItems(const CompiledBand &cb);
    void prepareItems(const CompiledBand &cb, int bandId, double bandGrowth, Instance &inst);
    void prepareLine(const TemplateItem &it, bool toBottom, double shift, double bandGrowth, PreparedItem &p,
                     Instance &inst) const;
    void prepareText(const TemplateItem &it, Laid &laid, PreparedItem &p, Instance &inst);
    int imageIndex(int compiledImage);

    // ----- pages (LayoutPages.cpp)
    void put(Instance &inst, double y);
    void finishPage();
    void newPage();
    void emitBand(Instance inst, bool header = false, double keepNext = 0);
    double staticHeight(int band) const { return band >= 0 ? m_in.compiled.bands[size_t(band)].src->heightMm : 0; }
    void runSection(Section &s);
    void closeGroups(const Section &s, int downTo);
    void runLayout(PreparedReport &target, bool notify);

    const LayoutInput &m_in;
    const Template &m_t;
    PreparedReport &m_out;
    std::vector<ReportMessage> &m_warnings;
    QSet<QString> m_warned;

    std::vector<int> m_iterRow; // per data set: the row a detail is on, or -1
    struct FieldCache {
        std::vector<int> row; // per field: the row its value is of, -1 for none
        std::vector<QVariant> value;
    };
    std::vector<FieldCache> m_fieldCache; // per data set
    std::vector<int> m_bandSet;           // per band: its data set
    std::vector<int> m_level;             // per band: group level, or -1
    QHash<int, int> m_sectionOf;
    std::vector<Section> m_sections;
    int m_title = -1, m_pageHeader = -1, m_pageFooter = -1, m_summary = -1;
    QHash<QPair<const ExprNode *, int>, QVariant> m_aggValues;
    int m_aggKey = -1;
    std::vector<int> m_groupStart;

    PreparedReport *m_target = nullptr;
    bool m_notify = false;
    bool m_hasOpen = false;
    int m_pagesDone = 0;
    std::vector<Metrics> m_metrics;
    std::vector<Laid> m_laid;
    std::vector<size_t> m_itemSlot;                       // per band: where its items start in the two below
    std::vector<int> m_itemFont;                          // per item: its font in the target, -1 until looked up
    std::vector<std::optional<QStringList>> m_constLines; // per item without holes: its lines once wrapped
    QHash<int, int> m_imageMap;
    Section *m_section = nullptr;
    bool m_columnHeaderOn = false;
    int m_page = 0, m_pages = 0, m_row = 0, m_curLine = 0, m_bandCounter = 0;
    double m_y = 0, m_limit = 0, m_bodyTop = 0;
    bool m_hasBody = false;
    Instance m_footer;
    bool m_pagesCounted = false, m_pagesMarked = false;
};

} // namespace fb::report::detail
