/*
 * Fills a new SQLite store file with invented but plausible data for a repair shop: reference
 * books, clients, works, a tree of materials, receipts and repairs over the last three years.
 * generate() creates the file from the schema and runs one Filler inside a single transaction. The
 * Filler works from the books down to the repairs, as later steps draw on IDs and prices that
 * earlier ones kept. Its values come from one seeded generator, so an added or removed draw shifts
 * everything drawn after it. Row texts are built in member buffers, which the prepared inserts
 * bind without copying.
 */
#include "StoreGenerator.h"
#include "StoreWords.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ tools

class Rng {
public:
    // Equal seeds give equal sequences. The state is one number and each draw moves it on.
    explicit Rng(uint64_t seed) : m_s(seed) {}
    uint64_t next()
    {
        // The splitmix64 step: the state advances by a fixed odd constant and the shifts and
        // multiplications mix it. The arithmetic is meant to wrap at 64 bits.
        uint64_t z = (m_s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
    int below(int n) { return int(next() % uint64_t(n)); }
    // Both ends are included: range(1, 3) is 1 + below(3), so 1, 2 or 3.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(int(N))]; }

private:
    uint64_t m_s;
};

// Reads the connection's latest error, so it must be called before anything else is done on `db`.
[[noreturn]] void fail(sqlite3 *db, const std::string &what)
{
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

// sqlite3_exec runs every statement in the text, which lets the whole schema go through one call.
// The message is copied before SQLite's buffer is freed.
void exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// One prepared INSERT, bound column by column and run. Texts are bound without a
// copy, so what is bound must stay alive until run(): string literals or buffers of the filler.
class Insert {
public:
    Insert(sqlite3 *db, const char *sql) : m_db(db)
    {
        // The persistent flag tells SQLite that the statement will be kept and run many times.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_st, nullptr) != SQLITE_OK)
            fail(db, sql);
    }
    ~Insert() { sqlite3_finalize(m_st); }
    Insert(const Insert &) = delete;
    Insert &operator=(const Insert &) = delete;

    Insert &i(int64_t v)
    {
        // SQLite numbers parameters from 1, so the counter is raised before it is used. The calls
        // in a chain must follow the order of the question marks.
        sqlite3_bind_int64(m_st, ++m_col, v);
        return *this;
    }
    Insert &r(double v)
    {
        sqlite3_bind_double(m_st, ++m_col, v);
        return *this;
    }
    Insert &t(const std::string &s)
    {
        sqlite3_bind_text(m_st, ++m_col, s.data(), int(s.size()), SQLITE_STATIC);
        return *this;
    }
    // A temporary string would be gone before run() reads it, so passing one does not compile.
    Insert &t(std::string &&) = delete;
    Insert &t(const char *s)
    {
        sqlite3_bind_text(m_st, ++m_col, s, -1, SQLITE_STATIC);
        return *this;
    }
    Insert &null()
    {
        sqlite3_bind_null(m_st, ++m_col);
        return *this;
    }
    Insert &blob(const void *p, int n)
    {
        // Unlike the texts, a blob is copied by SQLite at once, so a local array may be passed.
        sqlite3_bind_blob(m_st, ++m_col, p, n, SQLITE_TRANSIENT);
        return *this;
    }
    void run()
    {
        if (sqlite3_step(m_st) != SQLITE_DONE)
            fail(m_db, sqlite3_sql(m_st));
        // Reset makes the statement ready for the next row but leaves the old values bound. A
        // column skipped in the next row would repeat the previous one, so null() must be called
        // for an empty column.
        sqlite3_reset(m_st);
        m_col = 0;
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
    int m_col = 0;
};

// The last `days` days up to today, as stored texts; time points are seconds from the first day's midnight.
class Calendar {
public:
    explicit Calendar(int days)
    {
        const QDate today = QDate::currentDate();
        m_days.reserve(size_t(days));
        // With 1096 days, d = 0 gives today - 1095 and d = 1095 gives today. The dates depend on
        // the day of the run, whatever the seed.
        for (int d = 0; d < days; ++d)
            m_days.push_back(today.addDays(d - days + 1).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    }
    int days() const { return int(m_days.size()); }
    // The last second of today; for 1096 days that is 94,694,399.
    int64_t end() const { return int64_t(days()) * 86400 - 1; }

    void midnight(std::string &out, int day) const
    {
        out.assign(m_days[size_t(day)]);
        out += " 00:00:00";
    }
    // `t` must lie between 0 and end(), as the day is used as an index without a check.
    void at(std::string &out, int64_t t) const
    {
        const int day = int(t / 86400);
        const int s = int(t % 86400);
        out.assign(m_days[size_t(day)]);
        // Written digit by digit instead of through a format call. For s = 45296 the hours give 1
        // and 2, the minutes 3 and 4, the seconds 5 and 6: " 12:34:56".
        char b[10] = {' ', char('0' + s / 36000),      char('0' + s / 3600 % 10),
                      ':', char('0' + s % 3600 / 600), char('0' + s % 3600 / 60 % 10),
                      ':', char('0' + s % 60 / 10),    char('0' + s % 10),
                      0};
        out += b;
    }

private:
    std::vector<std::string> m_days;
};

template <typename... A> void format(std::string &out, const char *fmt, A... args)
{
    char b[256];
    const int n = std::snprintf(b, sizeof b, fmt, args...);
    // snprintf returns the length it wanted, which may exceed the buffer. A longer text is cut to
    // 255 bytes, and an error gives an empty one.
    out.assign(b, size_t(n < 0 ? 0 : std::min(n, int(sizeof b) - 1)));
}

void digits(Rng &g, std::string &out, int n)
{
    out.clear();
    // The first digit is 1 to 9, so the number has no leading zero.
    out += char('1' + g.below(9));
    for (int i = 1; i < n; ++i)
        out += char('0' + g.below(10));
}

// Whole roubles in steps of fifty: how a shop prices things.
double roundPrice(double v)
{
    // 1220 becomes 24.4 steps and so 1200, 1230 becomes 24.6 steps and so 1250. Anything under 25
    // ends up as 0.
    return double(std::llround(v / 50.0) * 50);
}

// ------------------------------------------------------------------ the filler

class Filler {
public:
    // 3 * 365 + 1 gives a calendar of 1096 days, ending today.
    Filler(sqlite3 *db, uint64_t seed, int64_t orders) : m_db(db), m_g(seed), m_cal(3 * 365 + 1), m_orders(orders) {}

    StoreGenerator::Counts run()
    {
        // The order matters: receipts() and repairs() draw from m_materials, and repairs() from
        // m_works. Receipts also take document numbers 1 to 1000 before the repairs go on from
        // there.
        referenceBooks();
        users();
        clients();
        works();
        materials();
        receipts();
        repairs();
        return m_counts;
    }

private:
    void referenceBooks()
    {
        Insert brand(m_db, "INSERT INTO Brnd (BrndID, BrndNm) VALUES (?, ?)");
        // IDs are the array index plus one. repairs() relies on that when it stores a model's
        // brand and type as index + 1.
        for (int i = 0; i < int(std::size(Brands)); ++i)
            brand.i(i + 1).t(Brands[i]).run();
        Insert type(m_db, "INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (?, ?)");
        for (int i = 0; i < int(std::size(Types)); ++i)
            type.i(i + 1).t(Types[i]).run();
        Insert fault(m_db, "INSERT INTO Dmg (DmgID, DmgNm) VALUES (?, ?)");
        for (int i = 0; i < int(std::size(Faults)); ++i)
            fault.i(i + 1).t(Faults[i]).run();
        Insert part(m_db, "INSERT INTO Cmpl (CmplID, CmplNm) VALUES (?, ?)");
        // ID 1 is the device itself, the entry completeness() starts with, so the parts begin at
        // 2.
        part.i(1).t("Аппарат").run();
        for (int i = 0; i < int(std::size(Parts)); ++i)
            part.i(i + 2).t(Parts[i]).run();
    }

    void users()
    {
        Insert usr(m_db, "INSERT INTO Usr (UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (?, ?, NULL, ?)");
        // The ID is the index plus one here too. repairs() pairs master number k with UserNames[k
        // - 1], so the two must stay one apart.
        for (int i = 1; i < UserCount; ++i) {
            const unsigned char prm[2] = {static_cast<unsigned char>(m_g.below(128)), 0};
            usr.i(i + 1).t(UserNames[i]).blob(prm, 2).run();
        }
    }

    void clients()
    {
        Insert clnt(m_db,
                    "INSERT INTO Clnt (ClntID, Nm, INN, OGRN, Adr, Tel, Eml, slf) VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
        for (int i = 0; i < 50; ++i) {
            int surname = 0;
            // Every fifth client is a company, ten of the fifty. Its numbers have 10 and 13
            // digits, while a person has one of 12 and no OGRN.
            if (i % 5 == 4) {
                m_name = m_g.pick(Companies);
                digits(m_g, m_inn, 10);
                digits(m_g, m_ogrn, 13);
                format(m_mail, "info@%s%d.ru", SurnamesLatin[m_g.below(int(std::size(SurnamesLatin)))], i);
            } else {
                personName(m_name, surname);
                digits(m_g, m_inn, 12);
                // Emptied because the buffer still holds the number of the last company; empty is
                // what makes the column null below.
                m_ogrn.clear();
                email(m_mail, surname);
            }
            address(m_adr);
            phone(m_tel);
            clnt.i(i + 2).t(m_name).t(m_inn);
            if (m_ogrn.empty())
                clnt.null();
            else
                clnt.t(m_ogrn);
            clnt.t(m_adr).t(m_tel).t(m_mail).run();
        }
    }

    void works()
    {
        Insert wrk(m_db, "INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (?, ?, ?, ?, ?)");
        // Folders and works share one run of IDs. A folder is inserted before its works, so UpID
        // points to a row that exists.
        int id = 0;
        for (const WorkFolder &f : WorkFolders) {
            const int folder = ++id;
            wrk.i(folder).t(f.name).null().i(0).i(1).run();
            for (const char *item : f.items) {
                for (int grade = 0; grade < int(std::size(WorkGrades)); ++grade) {
                    m_name = item;
                    m_name += WorkGrades[grade];
                    // The grade adds 60% a step and the draw scales by 0.70 to 1.29. A base of
                    // 1000 at grade 1 with a draw of 30 gives 1000 * 1.6 * 1.0 = 1600.
                    const double price = roundPrice(f.price * (1.0 + grade * 0.6) * (0.7 + m_g.below(60) / 100.0));
                    wrk.i(++id).t(m_name).r(price).i(folder).i(0).run();
                    // Folders are not kept here, so a repair cannot draw one as a job.
                    m_works.push_back({id, price});
                }
            }
        }
    }

    // The folders of one kind of part in the materials tree; 0 where there is none.
    struct KindFolders {
        int top = 0;
        int others = 0;            // "Другие производители"
        std::vector<int> brand;    // by brand
        std::vector<int> device;   // by brand and device type
        std::vector<int> original; // by brand and device type; the folder "Копия" follows it
    };

    // A kind of part that shops buy both as the maker's original and as a copy.
    static bool soldAsOriginalOrCopy(const MaterialFolder &f)
    {
        // The art codes are C strings, so they are compared by content and not by pointer.
        return std::strcmp(f.art, "DSP") == 0 || std::strcmp(f.art, "BAT") == 0 || std::strcmp(f.art, "CAM") == 0;
    }

    // The catalogue as a shop keeps it, up to four levels: kind of part, its maker, the
    // kind of device, and original or copy where the part is sold both ways. Makers the
    // kind has no folder for go to "Другие производители". Nothing here is drawn at
    // random, so the items draw what they always did.
    std::vector<KindFolders> materialFolders(Insert &tmc)
    {
        constexpr int BrandsPerKind = 10;
        const int brands = int(std::size(Brands));
        // The tables by brand and type are flat: a cell is brand * number of types + type.
        const size_t cells = std::size(Brands) * std::size(Types);
        std::vector<KindFolders> kinds(std::size(MaterialFolders));
        int id = 0;
        for (size_t f = 0; f < kinds.size(); ++f) {
            // All kinds get their top folder first, so these hold the lowest IDs.
            kinds[f].top = ++id;
            tmc.i(id).null().t(MaterialFolders[f].name).i(0).i(1).run();
        }
        for (size_t f = 0; f < kinds.size(); ++f) {
            KindFolders &k = kinds[f];
            k.brand.assign(std::size(Brands), 0);
            k.device.assign(cells, 0);
            k.original.assign(cells, 0);
            const bool graded = soldAsOriginalOrCopy(MaterialFolders[f]);
            for (int j = 0; j < BrandsPerKind; ++j) {
                // Each kind takes ten neighbouring brands, starting three further on than the kind
                // before and wrapping round: kind 2 begins at brand 6 if there are more than six.
                // With at least ten brands the ten differ.
                const int b = (int(f) * 3 + j) % brands;
                k.brand[size_t(b)] = ++id;
                tmc.i(id).null().t(Brands[b]).i(k.top).i(1).run();
                for (const Model &m : Models) {
                    const size_t cell = size_t(m.brand) * std::size(Types) + size_t(m.type);
                    // Several models may share a brand and a type; a cell that is already filled
                    // means their folder exists.
                    if (m.brand != b || k.device[cell] != 0)
                        continue;
                    k.device[cell] = ++id;
                    tmc.i(id).null().t(TypeFolders[m.type]).i(k.brand[size_t(b)]).i(1).run();
                    if (graded) {
                        k.original[cell] = ++id;
                        tmc.i(id).null().t("Оригинал").i(k.device[cell]).i(1).run();
                        // The copy's folder must take the ID right after the original's, since
                        // materialFolder() finds it by adding 1.
                        tmc.i(++id).null().t("Копия").i(k.device[cell]).i(1).run();
                    }
                }
            }
            k.others = ++id;
            tmc.i(id).null().t("Другие производители").i(k.top).i(1).run();
        }
        m_consumables = ++id;
        tmc.i(id).null().t(Consumables.name).i(0).i(1).run();
        // IDs run on from 1 without gaps, so the last one is also the number of folders.
        // materials() continues from it.
        m_counts.materialFolders = id;
        return kinds;
    }

    // Where an item goes: mostly the deepest folder that fits its device, now and then
    // a level or two higher, as goods filed by hand end up.
    static int materialFolder(const KindFolders &k, const Model &m, int n)
    {
        // A hash of the item number stands in for a random draw, which leaves the generator's
        // sequence untouched. The product wraps at 32 bits. Item 0 gives 0 and lands in the top
        // folder; item 1 gives 10368889 % 100 = 89.
        const uint32_t h = (uint32_t(n) * 2654435761u >> 8) % 100;
        if (h < 2)
            return k.top;
        // Tested before the brand is used, as 0 here means the kind has no folder for this maker.
        if (k.brand[size_t(m.brand)] == 0)
            return k.others;
        if (h < 6)
            return k.brand[size_t(m.brand)];
        const size_t cell = size_t(m.brand) * std::size(Types) + size_t(m.type);
        // Where a brand has a folder, every type among its models has one too, so the device cell
        // is not 0 for a model from Models. Kinds without grades stop here.
        if (k.original[cell] == 0 || h < 14)
            return k.device[cell];
        // For graded kinds 14 to 56 goes to the original and 57 to 99 to the copy, 43 in a hundred
        // each.
        return k.original[cell] + (h < 57 ? 0 : 1);
    }

    void materials()
    {
        constexpr int Wanted = 20000;
        Insert tmc(m_db, "INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (?, ?, ?, ?, ?)");
        const std::vector<KindFolders> kinds = materialFolders(tmc);
        const int folders = int(std::size(MaterialFolders));
        int id = int(m_counts.materialFolders);
        for (int n = 0; n < Wanted; ++n) {
            const int f = n % folders;
            // Every fourth item is a small part: 5,000 of the 20,000, all in the one consumables
            // folder.
            const bool small = n % 4 == 3;
            const MaterialFolder &folder = small ? Consumables : MaterialFolders[f];
            // Each folder entry must therefore hold at least four kinds.
            m_name = folder.kinds[m_g.below(4)];
            m_name += " для ";
            const int mi = m_g.below(int(std::size(Models)));
            model(m_model, mi);
            m_name += m_model;
            if (m_g.chance(40)) {
                m_name += " (";
                m_name += m_g.pick(Colours);
                m_name += ')';
            }
            format(m_art, "%s-%05d", folder.art, n + 1);
            const int up = small ? m_consumables : materialFolder(kinds[size_t(f)], Models[mi], n);
            tmc.i(++id).t(m_art).t(m_name).i(up).i(0).run();
            // Prices run from 150 to 6150 after rounding. The list holds items and no folders.
            m_materials.push_back({id, roundPrice(150 + m_g.below(6000))});
        }
        m_counts.materials = Wanted;
    }

    void receipts()
    {
        constexpr int Documents = 1000;
        constexpr int LinesEach = 20;
        Insert doc(
            m_db, "INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N, Nts, _Dt, _Usr) VALUES (?, NULL, 1, ?, ?, ?, ?, ?)");
        for (int k = 0; k < Documents; ++k) {
            // Spreads the documents evenly over the calendar: number 500 of 1000 falls on day 548
            // of 1096. The times lie between 10:00 and 17:00.
            const int day = int(int64_t(k) * m_cal.days() / Documents);
            // m_when is set before the document and its lines, because line() reads it as well.
            m_cal.at(m_when, int64_t(day) * 86400 + 10 * 3600 + m_g.below(7 * 3600));
            format(m_n, "ПН-%05d", k + 1);
            m_note = "Поставщик: ";
            m_note += m_g.pick(Suppliers);
            const char *user = UserNames[m_g.below(UserCount)];
            const int64_t docId = ++m_docId;
            doc.i(docId).t(m_when).t(m_n).t(m_note).t(m_when).t(user).run();
            for (int l = 0; l < LinesEach; ++l) {
                const Priced &m = m_materials[size_t(m_g.below(int(m_materials.size())))];
                line(docId, m, m_g.range(1, 20), user);
            }
        }
        m_counts.documents += Documents;
    }

    // The client, the device and what is said of it, for the order `i` taken in on `day`:
    // into the members the order's insert reads.
    const Model &describe(int64_t i, int day)
    {
        // An index into Models. returning() may replace it, so the model is looked up again after
        // that call.
        int model = m_g.below(int(std::size(Models)));
        int surname = 0;
        m_cal.midnight(m_dt, day);
        m_n = std::to_string(i + 1);
        personName(m_name, surname);
        phone(m_tel);
        address(m_adr);
        email(m_mail, surname);
        serial(m_sn);
        m_model = Brands[Models[model].brand];
        m_model += ' ';
        pattern(m_model, Models[model].pattern);
        // Must follow the fresh name, phone, e-mail, serial and model, which it overwrites for a
        // client who comes back. The address is not carried over.
        returning(i, model);
        const Model &mdl = Models[model];
        fault(m_fault);
        note(m_note);
        completeness(m_cmpl);
        return mdl;
    }

    void repairs()
    {
        Insert dvc(m_db, "INSERT INTO Dvc (DvcID, Dt, N, ClntNm, ClntTel, ClntAdr, ClntEml, SN, DvcNm, DmgNm, Nts, "
                         "LSts, Wrnt, DvcTp, Brnd, Cmpl, Mstr, _Dt, _Usr) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        Insert hst(m_db, "INSERT INTO DvcStsHst (Dvc, Dt, Sts, _Usr, _Dt) VALUES (?, ?, ?, ?, ?)");
        Insert wrk(m_db, "INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt, _Usr, _Dt) VALUES (?, ?, ?, ?, ?, ?)");
        Insert doc(
            m_db, "INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N, Nts, _Dt, _Usr) VALUES (?, ?, 0, ?, ?, NULL, ?, ?)");

        const int days = m_cal.days();
        // The longest path is 1, 2, 3, 4, 5, 6, so eight places are enough.
        int statuses[8];
        int64_t times[8];
        for (int64_t i = 0; i < m_orders; ++i) {
            const int64_t id = i + 1;
            // Numbers grow with the date, as they do in a shop.
            const int day = int(i * days / m_orders);
            const int age = days - 1 - day;
            const int last = lastStatus(age);
            const int count = statusPath(last, statuses);
            statusTimes(day, count, times);

            const Model &mdl = describe(i, day);
            // The order counts as last changed when it reached its latest status.
            m_cal.at(m_audit, times[count - 1]);
            const int master = m_g.range(1, UserCount);
            const char *user = UserNames[m_g.below(UserCount)];
            static const int Warranty[] = {0, 0, 0, 0, 0, 1, 3, 3, 6, 12};
            dvc.i(id)
                .t(m_dt)
                .t(m_n)
                .t(m_name)
                .t(m_tel)
                .t(m_adr)
                .t(m_mail)
                .t(m_sn)
                .t(m_model)
                .t(m_fault)
                .t(m_note)
                .i(last)
                .i(m_g.pick(Warranty))
                .i(mdl.type + 1)
                .i(mdl.brand + 1)
                .t(m_cmpl)
                .i(master)
                .t(m_audit)
                .t(user)
                .run();

            for (int k = 0; k < count; ++k) {
                m_cal.at(m_when, times[k]);
                hst.i(id).t(m_when).i(statuses[k]).t(UserNames[m_g.below(UserCount)]).t(m_when).run();
            }
            m_counts.history += count;

            // Work is dated by the second status, or by acceptance if there is no other. m_when
            // has to be set again, as the history loop left its last time there.
            const int64_t workedAt = times[count > 1 ? 1 : 0];
            m_cal.at(m_when, workedAt);
            const int jobs = m_g.range(1, 3);
            for (int k = 0; k < jobs; ++k) {
                const Priced &w = m_works[size_t(m_g.below(int(m_works.size())))];
                wrk.i(id).i(w.id).r(w.price).r(m_g.chance(85) ? 1.0 : 2.0).t(UserNames[master - 1]).t(m_when).run();
            }
            m_counts.works += jobs;

            // One repair in three uses parts. The document and its lines carry the same time as
            // the works.
            if (m_g.below(3) == 0) {
                const int64_t docId = ++m_docId;
                // Built in a member because the insert does not accept a temporary string.
                m_docN = "P-" + m_n;
                doc.i(docId).i(id).t(m_when).t(m_docN).t(m_when).t(UserNames[master - 1]).run();
                const int lines = m_g.range(1, 3);
                for (int k = 0; k < lines; ++k)
                    line(docId, m_materials[size_t(m_g.below(int(m_materials.size())))], 1, UserNames[master - 1]);
                ++m_counts.documents;
            }
        }
        m_counts.orders = m_orders;
    }

    struct Priced {
        int id;
        double price;
    };

    // A fifth of the clients come back (name, phone and e-mail as before), half of
    // them with the device they brought then, so that histories have something to show.
    struct Seen {
        std::string name, tel, mail, sn, model;
        // Holds an index into Models, not a device type; describe() gets both brand and type
        // through it.
        int type = 0;
    };
    // The memory of past orders is a ring, so its size does not grow with the store.
    static constexpr int64_t SeenKept = 4096;
    void returning(int64_t i, int &model)
    {
        if (m_seen.size() < size_t(SeenKept))
            m_seen.resize(size_t(SeenKept));
        if (i > 0 && m_g.chance(20)) {
            // While the ring is filling, only the first i slots are used: at order 10 the draw is
            // from 0 to 9. For order 0 there is nobody to draw, and below(0) would divide by zero.
            const Seen &s = m_seen[size_t(m_g.below(int(std::min(i, SeenKept))))];
            m_name = s.name;
            m_tel = s.tel;
            m_mail = s.mail;
            if (m_g.chance(50)) {
                m_sn = s.sn;
                m_model = s.model;
                model = s.type;
            }
        }
        // Stored after the draw, over the order 4096 places back: order 5000 goes into slot 904.
        // Returning clients are stored again and so may come back many times.
        Seen &now = m_seen[size_t(i % SeenKept)];
        now.name = m_name;
        now.tel = m_tel;
        now.mail = m_mail;
        now.sn = m_sn;
        now.model = m_model;
        now.type = model;
    }
    std::vector<Seen> m_seen;

    void line(int64_t docId, const Priced &m, int qnt, const char *user)
    {
        // Made at the first line and then shared by receipts and repairs.
        if (!m_line)
            m_line = std::make_unique<Insert>(
                m_db, "INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc, _Dt, _Usr) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // The selling price is 1.6 times the purchase price, rounded: 150 gives 240 and so 250.
        // The caller must have set m_when.
        m_line->i(m.id).r(qnt).r(m.price).r(roundPrice(m.price * 1.6)).i(docId).t(m_when).t(user).run();
        ++m_counts.lines;
    }

    // New repairs are still in work; older ones were mostly handed back.
    int lastStatus(int age)
    {
        // Under 14 days statuses 1 to 5 are equally likely. Under 60 days the shares are 5% for 4,
        // 30% for 5, 55% for 6 and 10% for 7; after that 5% for 5, 85% for 6 and 10% for 7.
        const int p = m_g.below(100);
        if (age < 14)
            return 1 + p % 5;
        if (age < 60)
            return p < 5 ? 4 : p < 35 ? 5 : p < 90 ? 6 : 7;
        return p < 5 ? 5 : p < 90 ? 6 : 7;
    }

    // The statuses a repair went through, ending with `last`.
    int statusPath(int last, int *out)
    {
        int n = 0;
        out[n++] = 1;
        if (last >= 2 && m_g.chance(50))
            out[n++] = 2;
        if (last >= 3 && last != 7 && m_g.chance(30))
            out[n++] = 3;
        if (last >= 4 && last <= 6)
            out[n++] = 4;
        if (last == 6)
            out[n++] = 5;
        // Skips a status that is already at the end. For last = 2 the path is 1, 2 whether or not
        // the draw added the 2; for last = 1 it is just 1.
        if (out[n - 1] != last)
            out[n++] = last;
        return n;
    }

    // Increasing moments from the day of acceptance, in opening hours where there
    // is room for them, never past today.
    void statusTimes(int day, int count, int64_t *out)
    {
        constexpr int Opens = 9 * 3600, Closes = 20 * 3600;
        int64_t t = int64_t(day) * 86400 + Opens + m_g.below(9 * 3600);
        for (int k = 0; k < count; ++k) {
            out[k] = t;
            // An equal share of the time left until midnight today. An order taken today at 17:00
            // with three statuses has 25199 / 3 = 8399 seconds, so its second status comes by
            // 19:19:59.
            const int64_t room = (m_cal.end() - t) / (count - k);
            int64_t next = t + 1200 + m_g.below(3 * 86400);
            const int secs = int(next % 86400);
            // Before opening the moment moves to the same morning, after closing to the next one,
            // in the first hour of work.
            if (secs < Opens)
                next += Opens - secs + m_g.below(3600);
            else if (secs > Closes)
                next += 86400 - secs + Opens + m_g.below(3600);
            // At least one second keeps the moments increasing, and the share keeps them within
            // the calendar that at() indexes. The upper bound is held at 1 or more because clamp
            // needs it no lower than the lower one.
            t += std::clamp<int64_t>(next - t, 1, room > 1 ? room : 1);
        }
    }

    void personName(std::string &out, int &surname)
    {
        // The index goes back to the caller for email(), so SurnamesLatin must keep the order of
        // Surnames.
        surname = m_g.below(int(std::size(Surnames)));
        const bool female = m_g.chance(45);
        out = Surnames[surname];
        if (female)
            out += "а";
        out += ' ';
        const char *first = female ? m_g.pick(FemaleNames) : m_g.pick(MaleNames);
        const Patronymic &p = m_g.pick(Patronymics);
        const char *middle = female ? p.female : p.male;
        // Six in ten give the full name, three the first name alone and one the initials.
        const int form = m_g.below(10);
        if (form < 6) {
            out += first;
            out += ' ';
            out += middle;
        } else if (form < 9) {
            out += first;
        } else { // initials; every letter of these names is two bytes of UTF-8
            out.append(first, 2);
            out += '.';
            out.append(middle, 2);
            out += '.';
        }
    }

    void phone(std::string &out)
    {
        const int op = 900 + m_g.below(100);
        const int a = m_g.below(1000), b = m_g.below(100), c = m_g.below(100);
        // The same kind of number is written in three ways, with and without separators. Its last
        // seven digits are a, b and c in each of them.
        switch (m_g.below(3)) {
        case 0:
            format(out, "+7 (%03d) %03d-%02d-%02d", op, a, b, c);
            break;
        case 1:
            format(out, "8 %03d %03d-%02d-%02d", op, a, b, c);
            break;
        default:
            format(out, "+7%03d%03d%02d%02d", op, a, b, c);
        }
    }

    void address(std::string &out)
    {
        if (m_g.chance(70))
            format(out, "г. %s, %s, д. %d, кв. %d", m_g.pick(Cities), m_g.pick(Streets), m_g.range(1, 120),
                   m_g.range(1, 240));
        else
            format(out, "г. %s, %s, д. %d", m_g.pick(Cities), m_g.pick(Streets), m_g.range(1, 120));
    }

    void email(std::string &out, int surname)
    {
        out = SurnamesLatin[surname];
        if (m_g.chance(60)) {
            // Room enough, as the number has at most two digits.
            char b[8];
            std::snprintf(b, sizeof b, "%d", m_g.range(1, 99));
            out += b;
        }
        out += '@';
        out += m_g.pick(MailDomains);
    }

    void serial(std::string &out)
    {
        static const char Alnum[] = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
        const int n = m_g.range(10, 15);
        out.clear();
        // The size less one leaves out the closing zero of the string. I, O and Q are not in the
        // set.
        for (int i = 0; i < n; ++i)
            out += Alnum[m_g.below(int(sizeof Alnum) - 1)];
    }

    void pattern(std::string &out, const char *p)
    {
        // Appends to what `out` holds. Each # becomes a digit, the first one never 0, so A## may
        // give A50 but not A05.
        bool first = true;
        for (; *p; ++p) {
            if (*p == '#') {
                out += char(first ? '1' + m_g.below(9) : '0' + m_g.below(10));
                first = false;
            } else {
                out += *p;
            }
        }
    }

    void model(std::string &out, int index)
    {
        const Model &m = Models[index];
        out = Brands[m.brand];
        out += ' ';
        pattern(out, m.pattern);
    }

    void fault(std::string &out)
    {
        out = m_g.pick(Faults);
        if (m_g.chance(50)) {
            out += ", ";
            out += m_g.pick(FaultTails);
        }
        if (m_g.chance(20)) {
            out += ". ";
            out += m_g.pick(Faults);
        }
    }

    void note(std::string &out)
    {
        out = m_g.pick(Notes);
        if (m_g.chance(40)) {
            out += ". ";
            out += m_g.pick(Notes);
        }
    }

    void completeness(std::string &out)
    {
        out = "Аппарат";
        const int n = m_g.below(4);
        int from = m_g.below(int(std::size(Parts)));
        for (int k = 0; k < n; ++k) {
            out += '\n';
            out += Parts[size_t(from)];
            // Moves on by one to three places and wraps round. Three parts span at most six
            // places, so with more than six in the table none repeats.
            from = (from + 1 + m_g.below(3)) % int(std::size(Parts));
        }
    }

    sqlite3 *m_db;
    Rng m_g;
    Calendar m_cal;
    int64_t m_orders;
    int64_t m_docId = 0;
    StoreGenerator::Counts m_counts;
    std::vector<Priced> m_works;
    std::vector<Priced> m_materials;
    int m_consumables = 0; // the folder of small parts
    std::unique_ptr<Insert> m_line;
    // Buffers bound to the statements until each row is run.
    std::string m_dt, m_n, m_name, m_tel, m_adr, m_mail, m_sn, m_model, m_fault, m_note, m_cmpl, m_audit, m_when,
        m_docN, m_inn, m_ogrn, m_art;
};

} // namespace

StoreGenerator::StoreGenerator(const QString &schemaPath, int64_t orders, uint64_t seed)
    : m_schemaPath(schemaPath), m_orders(orders), m_seed(seed)
{
}

StoreGenerator::Counts StoreGenerator::generate(const QString &path)
{
    // Refused up front, since SQLite would open an existing file and the schema would run on top
    // of its data.
    if (QFileInfo::exists(path))
        throw std::runtime_error("the store file already exists: " + path.toStdString());
    QFile schemaFile(m_schemaPath);
    if (!schemaFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the schema: " + m_schemaPath.toStdString());
    const QByteArray schema = schemaFile.readAll();

    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Set up before the result is checked, because SQLite usually gives a handle even when opening
    // fails. fail() needs it for the message, and it must still be closed.
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    if (rc != SQLITE_OK)
        fail(db, "cannot create " + path.toStdString());

    exec(db, schema.constData());
    // A throwaway file: no journal and no syncing while it fills, and room for the indexes in memory.
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;");
    // One transaction for everything, as otherwise each insert would commit by itself.
    exec(db, "BEGIN");
    Counts counts;
    {
        // The block destroys the filler, and with it the line statement it keeps, before the
        // commit and the closing of the file.
        Filler filler(db, m_seed, m_orders);
        counts = filler.run();
    }
    exec(db, "COMMIT");
    return counts;
}
