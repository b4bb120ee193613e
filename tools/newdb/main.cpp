// fixbench-newdb: makes a new, empty store file from the schema script, with the
// user Admin holding a password chosen now (stored hashed).
//
//   fixbench-newdb PATH
//   fixbench-newdb --service NAME   an empty store on a server (an empty database
//                                   of the libpq service NAME), as its owner
//
// On a terminal the password is asked twice without echo; otherwise one line is
// read from standard input, so that scripts can pipe it in. An empty password is
// refused.

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "users/core/Password.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// The schema beside an installed tool wins over the one of the source tree it was built from.
QString findSchema(const QString &file)
{
    const QStringList candidates = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../db/") + file),
        QFileInfo(QStringLiteral(FIXBENCH_SCHEMA_PATH)).dir().filePath(file),
    };
    for (const QString &c : candidates)
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    return {};
}

// One line of standard input without its line end; nothing at end of input.
std::optional<std::string> readLine()
{
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Turns the terminal's echo off while alive.
class NoEcho {
public:
    NoEcho()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho()
    {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

std::optional<std::string> askHidden(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::optional<std::string> line;
    {
        const NoEcho noEcho;
        line = readLine();
    }
    std::fputc('\n', stderr); // the Enter the user typed was not echoed
    return line;
}

// Admin's new password, or nothing when none was given.
std::optional<QString> readPassword()
{
    if (!isatty(STDIN_FILENO)) {
        const std::optional<std::string> line = readLine();
        if (!line)
            return std::nullopt;
        return QString::fromLocal8Bit(*line);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto first = askHidden(QStringLiteral("Пароль пользователя Admin: "));
        if (!first)
            return std::nullopt;
        const auto second = askHidden(QStringLiteral("Повторите пароль: "));
        if (!second)
            return std::nullopt;
        if (*first == *second)
            return QString::fromLocal8Bit(*first);
        say(QStringLiteral("Пароли не совпадают."));
    }
    return std::nullopt;
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось прочитать %1: %2")
                                     .arg(QDir::toNativeSeparators(path), f.errorString())
                                     .toStdString());
    return QString::fromUtf8(f.readAll());
}

void buildStore(const QString &path, const QString &schema, const QString &password, bool server)
{
    fb::Connection db;
    if (server)
        db.setEngine(fb::makePostgresEngine());
    db.setDatabase(path);
    db.connect();
    if (server) {
        // A database that already holds the program's schema keeps it.
        fb::Statement st(db, QStringLiteral("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = 'main'"));
        if (st.step() && st.int64(0) > 0)
            throw std::runtime_error(
                QStringLiteral("На сервере уже есть база программы; она не будет перезаписана.").toStdString());
    }
    db.exec(schema);
    if (server) { // the names the schema made are read at connect
        db.disconnect();
        db.connect();
    }
    fb::Statement st(db, QStringLiteral("UPDATE Usr SET UsrPwd = :pPwd WHERE UsrID = 1"));
    st.bind(QStringLiteral("pPwd"), Password::hash(password));
    st.exec();
    if (db.changes() != 1)
        throw std::runtime_error("the schema made no user Admin");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool server = args.size() == 3 && args[1] == u"--service";
    if (!server && (args.size() != 2 || args[1].startsWith(u'-'))) {
        say(QStringLiteral("usage: fixbench-newdb PATH | --service NAME\n"
                           "  makes a new store at PATH, or on the server of the libpq service NAME;\n"
                           "  Admin's password is asked on the terminal or read as one line from standard input"));
        return 2;
    }
    const QString path = server ? args[2] : args[1];

    const QString schemaFile = server ? QStringLiteral("schema-postgresql.sql") : QStringLiteral("schema.sql");
    const QString schemaPath = findSchema(schemaFile);
    if (schemaPath.isEmpty()) {
        say(QStringLiteral("Не найден файл схемы db/%1.").arg(schemaFile));
        return 1;
    }
    if (!server && QFileInfo::exists(path)) {
        say(QStringLiteral("Файл %1 уже существует; он не будет перезаписан.").arg(QDir::toNativeSeparators(path)));
        return 1;
    }

    QString schema;
    try {
        schema = readText(schemaPath);
    } catch (const std::exception &e) {
        say(QString::fromStdString(e.what()));
        return 1;
    }

    const std::optional<QString> password = readPassword();
    if (!password) {
        say(QStringLiteral("Пароль не задан; база данных не создана."));
        return 1;
    }
    // The tool exists so that no store ships with a known password; the empty one is the best known.
    if (password->isEmpty()) {
        say(QStringLiteral("Пароль пользователя Admin не может быть пустым; база данных не создана."));
        return 1;
    }

    // Created exclusively: a file that appeared meanwhile is still not overwritten.
    QFile file(path);
    if (!server && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        say(QStringLiteral("Не удалось создать %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return 1;
    }
    file.close();

    // The server's schema is made in one transaction of its own: a failure leaves nothing.
    const auto removeFile = [&] {
        if (!server)
            QFile::remove(path);
    };
    try {
        buildStore(path, schema, *password, server);
    } catch (const fb::DbError &e) {
        removeFile();
        say(QStringLiteral("Не удалось создать базу данных: ") + e.message());
        return 1;
    } catch (const std::exception &e) {
        removeFile();
        say(QStringLiteral("Не удалось создать базу данных: ") + QString::fromStdString(e.what()));
        return 1;
    }
    say(QStringLiteral("База данных создана: ") +
        (server ? QStringLiteral("служба ") + path : QDir::toNativeSeparators(path)));
    return 0;
}
