// fixbench-report: prints one of the program's reports to a file, without a window,
// through the same report data module, templates, login and permissions.
//
//   fixbench-report (--store PATH | --service NAME) --user NAME --report N (--order ID | --document ID)
//                   [--from YYYY-MM-DD --to YYYY-MM-DD] [--masters IDS --statuses IDS]
//                   [--templates DIR] (--pdf | --text | --html | --csv) FILE
//
// The user's password is the first line of standard input (asked without echo on
// a terminal). Messages the program would show in a box go to standard error,
// and the exit code is then 1.

#include "platform/dataset/LocalTime.h"
#include "platform/db/DbError.h"
#include "platform/report/PdfStream.h"
#include "platform/report/ReportExport.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "reports/core/ReportViewer.h"
#include "reports/core/frm_RDM.h"
#include "store/LoginState.h"
#include "store/StoreConfig.h"
#include "store/frm_DM.h"
#include "users/core/Auth.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// Message boxes as lines on standard error; a question is answered No, an input box cancelled.
class ConsoleDialogs : public fb::Dialogs {
public:
    fb::MsgResult messageBox(fb::MsgKind kind, const QString &text, fb::MsgButtons buttons,
                             const QString &caption) override
    {
        Q_UNUSED(kind);
        Q_UNUSED(caption);
        ++shown;
        say(text);
        return buttons == fb::MsgButtons::YesNo ? fb::MsgResult::No : fb::MsgResult::Ok;
    }
    bool inputQuery(const QString &, const QString &, QString &) override { return false; }
    int shown = 0;
};

// Writes the prepared report in the format asked for. A PDF is written while the report
// is laid out, to a file beside the one asked for that takes its name once it is complete,
// so that a report that fails leaves no file and no older file is lost.
class FileWriter : public ReportViewer {
public:
    FileWriter(fb::report::ExportFormat format, QString path) : m_format(format), m_path(std::move(path)) {}
    ~FileWriter() override { dropStream(); }
    fb::report::PageReady pageSink() override
    {
        dropStream();
        if (m_format != fb::report::ExportFormat::Pdf)
            return {};
        auto stream = std::make_unique<fb::report::PdfStream>();
        if (!stream->open(partPath(), QString(), nullptr))
            return {}; // written the ordinary way at the end, which says what failed
        m_stream = std::move(stream);
        return [this](const fb::report::PreparedReport &report, int pages) { m_stream->pagesReady(report, pages); };
    }
    void preview(const fb::report::PreparedReport &report) override
    {
        // A field the template names but the data lacks would print blank on a paper
        // that looks complete: nothing is written, and the run fails.
        if (rdm && !rdm->lastWarnings().isEmpty()) {
            dropStream();
            return;
        }
        QString error;
        if (m_stream) {
            written = m_stream->finish(report, &error);
            m_stream.reset();
            if (written && QFile::exists(m_path) && !QFile::remove(m_path))
                written = false;
            if (written && !QFile::rename(partPath(), m_path))
                written = false;
            if (!written) {
                QFile::remove(partPath());
                if (error.isEmpty())
                    error = QStringLiteral("файл занят или папка закрыта для записи");
            }
        } else {
            written = fb::report::exportTo(report, m_format, m_path, &error);
        }
        if (!written)
            say(QStringLiteral("Не удалось записать %1: %2").arg(QDir::toNativeSeparators(m_path), error));
    }
    bool written = false;
    const TRDM *rdm = nullptr;

private:
    QString partPath() const { return m_path + QStringLiteral(".part"); }
    void dropStream()
    {
        if (!m_stream)
            return;
        m_stream->abandon();
        m_stream.reset();
        QFile::remove(partPath());
    }
    fb::report::ExportFormat m_format;
    QString m_path;
    std::unique_ptr<fb::report::PdfStream> m_stream;
};

std::optional<QString> readPassword()
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    bool quiet = false;
    if (tty) {
        std::fputs("Пароль: ", stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios noEcho = saved;
            noEcho.c_lflag &= ~tcflag_t(ECHO);
            quiet = tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho) == 0;
        }
    }
    std::string line;
    bool any = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (tty)
        std::fputc('\n', stderr);
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line);
}

struct Options {
    QString store, service, user, templates, out;
    fb::report::ExportFormat format = fb::report::ExportFormat::Pdf;
    int report = 0;
    qint64 id = 0;
    QDate from, to;
    std::vector<int32_t> masters, statuses; // report 8's choice, as the dialog would tick it
};

// "2,5,7": integers only, so that nothing typed reaches the report's SQL.
bool parseIds(const QString &text, std::vector<int32_t> &ids)
{
    ids.clear();
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (!ok)
            return false;
        ids.push_back(id);
    }
    return true;
}

// Ticks the records whose keys were given, in the order the dialog lists them;
// a key that names no record is said and ends the run as a cancelled dialog would.
class ScriptedSelection {
public:
    ScriptedSelection(const Options &o) : m_o(o) {}
    int operator()(fb::RecordSet &set, const QString &keyField, const QString &displayField, const QString &caption,
                   std::vector<int32_t> &keys, QString &names) const
    {
        const bool masters = keyField == u"UsrID";
        const std::vector<int32_t> &wanted = masters ? m_o.masters : m_o.statuses;
        keys.clear();
        QStringList shown;
        for (int row = 0; row < set.recordCount(); ++row) {
            const int32_t key = int32_t(set.valueAt(row, set.fieldIndex(keyField)).toInt());
            if (std::find(wanted.begin(), wanted.end(), key) == wanted.end())
                continue;
            keys.push_back(key);
            shown << set.displayAt(row, set.fieldIndex(displayField));
        }
        names = shown.join(QStringLiteral(", "));
        for (const int32_t id : wanted) {
            if (std::find(keys.begin(), keys.end(), id) == keys.end()) {
                say(QStringLiteral("%1: нет записи с кодом %2.").arg(caption).arg(id));
                return 2;
            }
        }
        return 1;
    }

private:
    const Options &m_o;
};

// The one file the report goes to, its format by the option that names it; an empty text
// when it is fine.
QString parseOutput(const QCommandLineParser &p, const QCommandLineOption &pdf, const QCommandLineOption &text,
                    const QCommandLineOption &html, const QCommandLineOption &csv, Options &o)
{
    int outputs = 0;
    const std::pair<const QCommandLineOption *, fb::report::ExportFormat> formats[] = {
        {&pdf, fb::report::ExportFormat::Pdf},
        {&text, fb::report::ExportFormat::Text},
        {&html, fb::report::ExportFormat::Html},
        {&csv, fb::report::ExportFormat::Csv}};
    for (const auto &[option, format] : formats) {
        if (p.isSet(*option)) {
            ++outputs;
            o.out = p.value(*option);
            o.format = format;
        }
    }
    if (outputs != 1 || o.out.isEmpty())
        return QStringLiteral("Укажите один файл результата: --pdf, --text, --html или --csv.");
    return {};
}

// Reads the command line; an empty text when it is fine, else what is wrong.
QString parse(const QStringList &args, Options &o)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption store(QStringLiteral("store"), {}, QStringLiteral("PATH"));
    const QCommandLineOption service(QStringLiteral("service"), {}, QStringLiteral("NAME"));
    const QCommandLineOption report(QStringLiteral("report"), {}, QStringLiteral("N"));
    const QCommandLineOption order(QStringLiteral("order"), {}, QStringLiteral("ID"));
    const QCommandLineOption document(QStringLiteral("document"), {}, QStringLiteral("ID"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("DATE"));
    const QCommandLineOption masters(QStringLiteral("masters"), {}, QStringLiteral("IDS"));
    const QCommandLineOption statuses(QStringLiteral("statuses"), {}, QStringLiteral("IDS"));
    const QCommandLineOption user(QStringLiteral("user"), {}, QStringLiteral("NAME"));
    const QCommandLineOption templates(QStringLiteral("templates"), {}, QStringLiteral("DIR"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), {}, QStringLiteral("FILE"));
    const QCommandLineOption text(QStringLiteral("text"), {}, QStringLiteral("FILE"));
    const QCommandLineOption html(QStringLiteral("html"), {}, QStringLiteral("FILE"));
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("FILE"));
    p.addOptions(
        {store, service, report, order, document, from, to, masters, statuses, user, templates, pdf, text, html, csv});
    if (!p.parse(args))
        return p.errorText();
    if (!p.positionalArguments().isEmpty())
        return QStringLiteral("Лишний аргумент: %1").arg(p.positionalArguments().first());

    o.store = p.value(store);
    o.service = p.value(service);
    o.user = p.value(user);
    o.templates = p.value(templates);
    if (o.store.isEmpty() && o.service.isEmpty()) {
        // As the program does: fxbn.conf beside the executable may name a server.
        const StoreConfig conf = StoreConfig::read(QCoreApplication::applicationDirPath());
        if (!conf.problem.isEmpty())
            return conf.problem;
        if (!conf.server)
            return QStringLiteral("Не указана база данных (--store).");
        o.service = conf.service;
    }
    if (!p.isSet(user))
        return QStringLiteral("Не указан пользователь (--user).");
    bool ok = false;
    o.report = p.value(report).toInt(&ok);
    if (!ok || o.report < 1 || o.report > 8)
        return QStringLiteral("Номер отчета (--report) должен быть от 1 до 8.");

    if (const QString why = parseOutput(p, pdf, text, html, csv, o); !why.isEmpty())
        return why;

    const QCommandLineOption &idOption = o.report == 4 ? document : order;
    if (o.report <= 4) {
        if (!p.isSet(idOption))
            return o.report == 4 ? QStringLiteral("Отчету 4 нужен документ склада (--document).")
                                 : QStringLiteral("Отчету %1 нужен заказ (--order).").arg(o.report);
        o.id = p.value(idOption).toLongLong(&ok);
        if (!ok)
            return QStringLiteral("Неверный код: %1").arg(p.value(idOption));
    }
    for (const auto &[option, date] : {std::pair{&from, &o.from}, std::pair{&to, &o.to}}) {
        if (!p.isSet(*option))
            continue;
        *date = QDate::fromString(p.value(*option), QStringLiteral("yyyy-MM-dd"));
        if (!date->isValid())
            return QStringLiteral("Неверная дата: %1 (нужна ГГГГ-ММ-ДД).").arg(p.value(*option));
    }
    for (const auto &[option, ids] : {std::pair{&masters, &o.masters}, std::pair{&statuses, &o.statuses}}) {
        if (p.isSet(*option) && !parseIds(p.value(*option), *ids))
            return QStringLiteral("Неверный список кодов: %1 (нужны целые числа через запятую, например 2,5,7).")
                .arg(p.value(*option));
    }
    if (p.isSet(from) != p.isSet(to))
        return QStringLiteral("Период задается двумя датами: --from и --to.");
    if (o.from.isValid() && o.to.isValid() && o.from > o.to)
        return QStringLiteral("Начало периода (--from %1) позже его конца (--to %2).").arg(p.value(from), p.value(to));
    if (o.report == 8 && (!p.isSet(masters) || !p.isSet(statuses)))
        return QStringLiteral("Отчету 8 нужны мастера (--masters) и статусы (--statuses).");
    return {};
}

const char *Usage = "usage: fixbench-report (--store PATH | --service NAME) --user NAME --report N\n"
                    "                       (--order ID | --document ID) [--from YYYY-MM-DD --to YYYY-MM-DD]\n"
                    "                       [--masters IDS --statuses IDS]\n"
                    "                       [--templates DIR] (--pdf | --text | --html | --csv) FILE\n"
                    "  reports 1 to 3 print an order (--order), report 4 a stock document (--document);\n"
                    "  reports 6 to 8 cover --from to --to, both or neither (default: the last month up to today);\n"
                    "  report 8 takes the technicians' and statuses' ids, e.g. --masters 2,5,7 --statuses 4,5;\n"
                    "  the password is read as the first line of standard input";

int printReport(const Options &o, ConsoleDialogs &dialogs)
{
    LoginState login;
    TDM dm(login, dialogs);
    StoreConfig conf;
    conf.server = !o.service.isEmpty();
    conf.service = o.service;
    conf.applyTo(dm, o.store);
    dm.OpenDatabase();

    // No line at all reads as the empty password, as an empty password box would.
    const LoginResult r = checkLogin(dm, o.user, readPassword().value_or(QString()));
    if (!r.ok) {
        say(QStringLiteral("Неверное имя пользователя или пароль."));
        return 1;
    }
    login.CurUsrNm = r.name;
    login.CurUsrPrm.LoadFromStream(r.prm);
    login.applyAdminRule();

    // The routines print what the main window has chosen: the order in the repair
    // list, the document on the warehouse tab (whose list is open while it shows).
    if (o.report <= 3 && !dm.qrDvc.locate(QStringLiteral("DvcID"), o.id)) {
        say(QStringLiteral("Заказ с кодом %1 не найден.").arg(o.id));
        return 1;
    }
    if (o.report == 4) {
        dm.qrTMCDocLst.open();
        if (!dm.qrTMCDocLst.locate(QStringLiteral("TMCDocID"), o.id)) {
            say(QStringLiteral("Документ склада с кодом %1 не найден.").arg(o.id));
            return 1;
        }
    }

    FileWriter writer(o.format, o.out);
    TRDM rdm(dm, dialogs, writer);
    writer.rdm = &rdm;
    rdm.setTemplateDir(o.templates);
    rdm.setSelectRecords(ScriptedSelection(o));
    const QDate today = fb::Clock::today();
    rdm.setPeriod(o.from.isValid() ? o.from : today.addMonths(-1), o.to.isValid() ? o.to : today);
    switch (o.report) {
    case 1:
        rdm.PrintRpt1();
        break;
    case 2:
        rdm.PrintRpt2();
        break;
    case 3:
        rdm.PrintRpt3();
        break;
    case 4:
        rdm.PrintRpt4();
        break;
    case 5:
        rdm.PrintRpt5();
        break;
    case 6:
        rdm.PrintRpt6();
        break;
    case 7:
        rdm.PrintRpt7();
        break;
    default:
        rdm.PrintRpt8();
        break;
    }
    for (const QString &w : rdm.lastWarnings())
        say(QStringLiteral("Предупреждение: ") + w);
    if (!rdm.lastWarnings().isEmpty()) {
        say(QStringLiteral("Файл не записан: шаблон называет то, чего нет в данных отчета."));
        return 1;
    }
    return writer.written && dialogs.shown == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    fb::readLocalTimeZoneOnce();
    // Laying text out needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::puts(Usage);
        return 0;
    }
    Options o;
    const QString problem = parse(args, o);
    if (!problem.isEmpty()) {
        say(problem);
        say(QString::fromUtf8(Usage));
        return 2;
    }
    if (o.service.isEmpty() && !QFileInfo(o.store).isFile()) {
        say(QStringLiteral("База данных не найдена: %1").arg(QDir::toNativeSeparators(o.store)));
        return 1;
    }

    ConsoleDialogs dialogs;
    try {
        return printReport(o, dialogs);
    } catch (const fb::ExitRequest &) {
        return 1; // the data module has said why
    } catch (const fb::DbError &e) {
        say(e.message());
    } catch (const std::exception &e) {
        say(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
