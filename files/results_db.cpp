// The two back ends share their SQL: `$n` parameters in order of appearance mean the same in
// SQLite and PostgreSQL, and both speak INSERT ... ON CONFLICT. Every value travels as a
// parameter, never spliced into the text.
#include "files/results_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>

namespace results {
namespace {

// Each step takes the schema from the version before it to its own; a new column is one more
// step, never an edit of an old one.
struct Migration {
    int version;
    std::array<const char*, 6> statements;
};
constexpr std::array<Migration, 2> kMigrations = {{
    {1,
     {"CREATE TABLE measurement (id TEXT PRIMARY KEY, time_utc TEXT NOT NULL, station TEXT NOT "
      "NULL, operator TEXT NOT NULL, lot TEXT NOT NULL, serial TEXT NOT NULL, recipe TEXT NOT "
      "NULL, recipe_sha256 TEXT NOT NULL, model TEXT NOT NULL, instrument_serial TEXT NOT NULL, "
      "calibration_sha256 TEXT NOT NULL, exit_status INTEGER NOT NULL, verdict TEXT NOT NULL, "
      "source TEXT NOT NULL, retest INTEGER NOT NULL, report_folder TEXT NOT NULL)",
      "CREATE INDEX measurement_time ON measurement (time_utc, id)",
      "CREATE INDEX measurement_recipe_time ON measurement (recipe, time_utc)",
      "CREATE INDEX measurement_serial ON measurement (serial)",
      "CREATE TABLE zone (measurement_id TEXT NOT NULL REFERENCES measurement (id) ON DELETE "
      "CASCADE, position INTEGER NOT NULL, name TEXT NOT NULL, nominal DOUBLE PRECISION, "
      "tolerance DOUBLE PRECISION, mean DOUBLE PRECISION, minimum DOUBLE PRECISION, maximum "
      "DOUBLE PRECISION, sd DOUBLE PRECISION, verdict TEXT NOT NULL, PRIMARY KEY "
      "(measurement_id, position))",
      nullptr}},
    // A recipe's records in time order straight from the index, ties by id: the read of the
    // control charts.
    {2,
     {"CREATE INDEX measurement_recipe_time_id ON measurement (recipe, time_utc, id)",
      "DROP INDEX measurement_recipe_time", nullptr, nullptr, nullptr, nullptr}},
}};
static_assert(kMigrations.back().version == kSchemaVersion);

constexpr const char* kUpsert =
    "INSERT INTO measurement (id, time_utc, station, operator, lot, serial, recipe, "
    "recipe_sha256, model, instrument_serial, calibration_sha256, exit_status, verdict, source, "
    "retest, report_folder) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
    "$15, $16) ON CONFLICT (id) DO UPDATE SET time_utc = excluded.time_utc, station = "
    "excluded.station, operator = excluded.operator, lot = excluded.lot, serial = "
    "excluded.serial, recipe = excluded.recipe, recipe_sha256 = excluded.recipe_sha256, model = "
    "excluded.model, instrument_serial = excluded.instrument_serial, calibration_sha256 = "
    "excluded.calibration_sha256, exit_status = excluded.exit_status, verdict = "
    "excluded.verdict, source = excluded.source, retest = excluded.retest, report_folder = "
    "excluded.report_folder";
constexpr const char* kDeleteZones = "DELETE FROM zone WHERE measurement_id = $1";
constexpr const char* kInsertZone =
    "INSERT INTO zone (measurement_id, position, name, nominal, tolerance, mean, minimum, "
    "maximum, sd, verdict) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
constexpr const char* kDeleteRecord = "DELETE FROM measurement WHERE id = $1";
constexpr const char* kColumns =
    "SELECT m.id, m.time_utc, m.station, m.operator, m.lot, m.serial, m.recipe, "
    "m.recipe_sha256, m.model, m.instrument_serial, m.calibration_sha256, m.exit_status, "
    "m.verdict, m.source, m.retest, m.report_folder, z.name, z.nominal, z.tolerance, z.mean, "
    "z.minimum, z.maximum, z.sd, z.verdict FROM measurement m LEFT JOIN zone z ON "
    "z.measurement_id = m.id";

// A parameter as text (PostgreSQL) or as its kind (SQLite); no value is NULL.
struct Param {
    enum Kind { Text, Integer, Real } kind;
    std::string text;
    double real = 0;
    long long integer = 0;
};
Param text(const std::string& s) {
    return {Param::Text, s};
}
Param integer(long long v) {
    return {Param::Integer, std::to_string(v), 0, v};
}
Param real(double v) {
    Param p{Param::Real, "", v};
    if (std::isfinite(v)) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        p.text.assign(buf, r.ptr);
    }
    return p;
}

std::vector<Param> recordParams(const Record& r) {
    return {text(r.id),
            text(r.time),
            text(r.station),
            text(r.operatorName),
            text(r.lot),
            text(r.serial),
            text(r.recipe),
            text(r.recipeSha256),
            text(r.model),
            text(r.instrumentSerial),
            text(r.calibrationSha256),
            integer(r.exitStatus),
            text(r.verdict),
            text(r.source),
            integer(r.retest ? 1 : 0),
            text(r.reportFolder)};
}
std::vector<Param> zoneParams(const Record& r, std::size_t i) {
    const ZoneRecord& z = r.zones[i];
    return {text(r.id),        integer(static_cast<long long>(i)),
            text(z.name),      real(z.nominal),
            real(z.tolerance), real(z.mean),
            real(z.minimum),   real(z.maximum),
            real(z.sd),        text(z.verdict)};
}

// WHERE ... with its parameters, numbered from 1 in order.
std::string whereOf(const Query& q, std::vector<Param>& params) {
    std::string where;
    const auto add = [&](const char* condition, const std::string& value) {
        params.push_back(text(value));
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        where += "$" + std::to_string(params.size());
    };
    if (!q.recipe.empty()) add("recipe = ", q.recipe);
    if (!q.serial.empty()) add("serial = ", q.serial);
    if (!q.lot.empty()) add("lot = ", q.lot);
    if (!q.station.empty()) add("station = ", q.station);
    if (!q.since.empty()) add("time_utc >= ", q.since);
    // '~' sorts after every character a time holds: until a date takes in all of that day.
    if (!q.until.empty()) add("time_utc <= ", q.until + "~");
    return where;
}
std::string selectSql(const Query& q, std::vector<Param>& params) {
    const std::string where = whereOf(q, params);
    std::string sql = kColumns;
    if (q.last > 0)
        sql += " WHERE m.id IN (SELECT id FROM measurement" + where +
               " ORDER BY time_utc DESC, id DESC LIMIT " + std::to_string(q.last) + ")";
    else if (!where.empty())
        sql += " WHERE m.id IN (SELECT id FROM measurement" + where + ")";
    return sql + " ORDER BY m.time_utc, m.id, z.position";
}

// One zone's values (or every zone's) in time order: what a control chart reads, and no more.
std::string zoneValuesSql(const Query& q, const std::string& zone, std::vector<Param>& params) {
    const std::string where = whereOf(q, params);
    std::string sql = "SELECT z.name, m.time_utc, m.serial, z.mean, z.nominal, z.tolerance FROM "
                      "measurement m JOIN zone z ON z.measurement_id = m.id";
    std::string conditions = where;
    if (q.last > 0) {
        conditions = " WHERE m.id IN (SELECT id FROM measurement" + where +
                     " ORDER BY time_utc DESC, id DESC LIMIT " + std::to_string(q.last) + ")";
    }
    if (!zone.empty()) {
        params.push_back(text(zone));
        conditions += (conditions.empty() ? " WHERE " : " AND ") + std::string("z.name = $") +
                      std::to_string(params.size());
    }
    // One zone a record: the index gives the order, with no sort of the rows afterwards.
    return sql + conditions + " ORDER BY m.time_utc, m.id" + (zone.empty() ? ", z.position" : "");
}

// Rows of the join, one per zone (or one with null zone columns), back into records.
class Assembler {
  public:
    explicit Assembler(const std::function<void(const Record&)>& each) : each_(each) {}
    // get(i) is column i's text, null(i) whether it is NULL.
    // get(i) is column i's text (valid until the next row), null(i) whether it is NULL. The
    // record's strings are reused from one record to the next: no allocation once they are big
    // enough.
    template <typename Get, typename Null, typename Real> void row(Get get, Null null, Real real) {
        const std::string_view id = get(0);
        if (!open_ || id != record_.id) {
            finish();
            std::string* text[] = {&record_.id,
                                   &record_.time,
                                   &record_.station,
                                   &record_.operatorName,
                                   &record_.lot,
                                   &record_.serial,
                                   &record_.recipe,
                                   &record_.recipeSha256,
                                   &record_.model,
                                   &record_.instrumentSerial,
                                   &record_.calibrationSha256};
            for (int c = 0; c < 11; ++c) text[c]->assign(get(c));
            record_.exitStatus = static_cast<int>(real(11));
            record_.verdict.assign(get(12));
            record_.source.assign(get(13));
            record_.retest = real(14) != 0;
            record_.reportFolder.assign(get(15));
            zones_ = 0;
            open_ = true;
        }
        if (null(16)) return;
        if (record_.zones.size() <= zones_) record_.zones.emplace_back();
        ZoneRecord& z = record_.zones[zones_++];
        z.name.assign(get(16));
        double* fields[] = {&z.nominal, &z.tolerance, &z.mean, &z.minimum, &z.maximum, &z.sd};
        for (int c = 0; c < 6; ++c) *fields[c] = null(17 + c) ? NAN : real(17 + c);
        z.verdict.assign(get(23));
    }
    void finish() {
        if (!open_) return;
        record_.zones.resize(zones_);
        each_(record_);
        open_ = false;
    }

  private:
    const std::function<void(const Record&)>& each_;
    Record record_;
    std::size_t zones_ = 0;
    bool open_ = false;
};

// Rows of the zone read as ZoneValues; the views last until the next row.
class ZoneRows {
  public:
    explicit ZoneRows(const std::function<void(const ZoneValue&)>& each) : each_(each) {}
    template <typename Get, typename Null, typename Real> void row(Get get, Null null, Real real) {
        const ZoneValue v{get(0),
                          get(1),
                          get(2),
                          null(3) ? NAN : real(3),
                          null(4) ? NAN : real(4),
                          null(5) ? NAN : real(5)};
        each_(v);
    }

  private:
    const std::function<void(const ZoneValue&)>& each_;
};

// ---- What both back ends share: the writes and the migration, over their own primitives ----

class SqlStore : public Store {
  public:
    bool put(const std::vector<Record>& records, std::string& error) override {
        if (!exec(beginWrite(), error)) return false;
        for (const Record& r : records) {
            if (!run(kUpsert, recordParams(r), error) || !run(kDeleteZones, {text(r.id)}, error))
                return rollback();
            for (std::size_t i = 0; i < r.zones.size(); ++i)
                if (!run(kInsertZone, zoneParams(r, i), error)) return rollback();
        }
        return exec("COMMIT", error) || rollback();
    }

    bool remove(const std::vector<std::string>& ids, std::string& error) override {
        if (!exec(beginWrite(), error)) return false;
        for (const std::string& id : ids)
            if (!run(kDeleteZones, {text(id)}, error) || !run(kDeleteRecord, {text(id)}, error))
                return rollback();
        return exec("COMMIT", error) || rollback();
    }

  protected:
    virtual bool exec(const char* sql, std::string& error) = 0;
    virtual bool run(const char* sql, const std::vector<Param>& params, std::string& error) = 0;
    virtual bool rollback() = 0;
    // What opens a write: SQLite takes its write lock at once, so two writers wait rather than
    // deadlock on an upgrade.
    virtual const char* beginWrite() const = 0;
    // Holds other stations off while the schema is made (SQLite's write lock does it already).
    virtual const char* migrationLock() const { return nullptr; }
    // The stored version, 0 for a new database, -1 on failure (error set).
    virtual int schemaVersion(std::string& error) = 0;

    bool migrate(std::string& error) {
        const char* lock = migrationLock();
        if (!exec(beginWrite(), error) || (lock && !exec(lock, error)) ||
            !exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error))
            return rollback();
        const int current = schemaVersion(error);
        if (current < 0) return rollback();
        if (current > kSchemaVersion) {
            error = name() + ": made by a newer VELT (schema " + std::to_string(current) + ")";
            return rollback();
        }
        for (const Migration& m : kMigrations) {
            if (m.version <= current) continue;
            for (const char* sql : m.statements)
                if (sql && !exec(sql, error)) return rollback();
        }
        if (current < kSchemaVersion) {
            const std::string sql = current == 0 ? "INSERT INTO schema_version (version) VALUES (" +
                                                       std::to_string(kSchemaVersion) + ")"
                                                 : "UPDATE schema_version SET version = " +
                                                       std::to_string(kSchemaVersion);
            if (!exec(sql.c_str(), error)) return rollback();
        }
        return exec("COMMIT", error) || rollback();
    }
};

// The two reads, written once over each back end's own row stream (a template, so that a
// cell costs no virtual call on a read of 100,000 records).
template <typename Backend> class SqlReads : public SqlStore {
  public:
    bool select(const Query& q, const std::function<void(const Record&)>& each,
                std::string& error) override {
        std::vector<Param> params;
        const std::string sql = selectSql(q, params);
        Assembler rows(each);
        const bool ok = static_cast<Backend&>(*this).stream(sql, params, rows, error);
        rows.finish();
        return ok;
    }
    bool selectZoneValues(const Query& q, const std::string& zone,
                          const std::function<void(const ZoneValue&)>& each,
                          std::string& error) override {
        std::vector<Param> params;
        const std::string sql = zoneValuesSql(q, zone, params);
        ZoneRows rows(each);
        return static_cast<Backend&>(*this).stream(sql, params, rows, error);
    }
};

// ---- SQLite ---------------------------------------------------------------------------------

class SqliteStore : public SqlReads<SqliteStore> {
    friend class SqlReads<SqliteStore>;

  public:
    ~SqliteStore() override {
        for (auto& s : statements_) sqlite3_finalize(s.second);
        sqlite3_close(db_);
    }

    bool open(const std::string& path, std::string& error) {
        path_ = path;
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
            return fail(error);
        // Stations sharing the file wait for each other instead of failing.
        sqlite3_busy_timeout(db_, busyMs_);
        if (!exec("PRAGMA journal_mode = WAL", error) ||
            !exec("PRAGMA synchronous = FULL", error) || !exec("PRAGMA foreign_keys = ON", error) ||
            !exec("PRAGMA cache_size = -32768", error) ||
            !exec("PRAGMA mmap_size = 268435456", error))
            return false;
        return migrate(error);
    }
    explicit SqliteStore(int busyMs) : busyMs_(busyMs) {}

    std::string name() const override { return path_; }

  private:
    template <typename Rows>
    bool stream(const std::string& sql, const std::vector<Param>& params, Rows& rows,
                std::string& error) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return fail(error);
        bind(s, params);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            rows.row(
                [s](int c) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                    return t ? std::string_view(
                                   t, static_cast<std::size_t>(sqlite3_column_bytes(s, c)))
                             : std::string_view();
                },
                [s](int c) { return sqlite3_column_type(s, c) == SQLITE_NULL; },
                [s](int c) { return sqlite3_column_double(s, c); });
        sqlite3_finalize(s);
        return rc == SQLITE_DONE || fail(error);
    }
    const char* beginWrite() const override { return "BEGIN IMMEDIATE"; }
    bool fail(std::string& error) {
        error = path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        return false;
    }
    bool rollback() override {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    bool exec(const char* sql, std::string& error) override {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
    }
    static void bind(sqlite3_stmt* s, const std::vector<Param>& params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            const Param& p = params[i];
            if (p.kind == Param::Integer)
                sqlite3_bind_int64(s, at, p.integer);
            else if (p.kind == Param::Real && std::isfinite(p.real))
                sqlite3_bind_double(s, at, p.real);
            else if (p.kind == Param::Real)
                sqlite3_bind_null(s, at);
            else
                sqlite3_bind_text(s, at, p.text.c_str(), static_cast<int>(p.text.size()),
                                  SQLITE_TRANSIENT);
        }
    }
    bool run(const char* sql, const std::vector<Param>& params, std::string& error) override {
        sqlite3_stmt*& s = statements_[sql];
        if (!s && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return fail(error);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        bind(s, params);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE || fail(error);
    }
    int schemaVersion(std::string& error) override {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT version FROM schema_version", -1, &s, nullptr) !=
            SQLITE_OK) {
            fail(error);
            return -1;
        }
        const int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
        sqlite3_finalize(s);
        return v;
    }
    sqlite3* db_ = nullptr;
    std::string path_;
    int busyMs_ = 10000;
    // The statement texts are the constants above: their addresses are their keys.
    std::map<const char*, sqlite3_stmt*> statements_;
};

// ---- PostgreSQL -----------------------------------------------------------------------------

class PostgresStore : public SqlReads<PostgresStore> {
    friend class SqlReads<PostgresStore>;

  public:
    ~PostgresStore() override { PQfinish(conn_); }

    bool open(const std::string& uri, std::string& error) {
        name_ = displayTarget(uri);
        // A station must not hang on a server that is gone: the record spools instead.
        const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
        const char* values[] = {uri.c_str(), "5", "velt", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return fail(error);
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return migrate(error);
    }

    std::string name() const override { return name_; }

  private:
    template <typename Rows>
    bool stream(const std::string& sql, const std::vector<Param>& params, Rows& rows,
                std::string& error) {
        PGresult* res = query(sql.c_str(), params);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            PQclear(res);
            return fail(error);
        }
        const int n = PQntuples(res);
        for (int i = 0; i < n; ++i)
            rows.row(
                [res, i](int c) {
                    return std::string_view(PQgetvalue(res, i, c),
                                            static_cast<std::size_t>(PQgetlength(res, i, c)));
                },
                [res, i](int c) { return PQgetisnull(res, i, c) != 0; },
                [res, i](int c) {
                    const char* v = PQgetvalue(res, i, c);
                    double out = NAN;
                    std::from_chars(v, v + PQgetlength(res, i, c), out);
                    return out;
                });
        PQclear(res);
        return true;
    }
    const char* beginWrite() const override { return "BEGIN"; }
    const char* migrationLock() const override { return "SELECT pg_advisory_xact_lock(7301029)"; }
    int schemaVersion(std::string& error) override {
        PGresult* res = PQexec(conn_, "SELECT version FROM schema_version");
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            PQclear(res);
            fail(error);
            return -1;
        }
        const int v = PQntuples(res) > 0 ? std::atoi(PQgetvalue(res, 0, 0)) : 0;
        PQclear(res);
        return v;
    }
    bool fail(std::string& error) {
        std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        for (char& c : why)
            if (c == '\n' || c == '\t') c = ' ';
        error = name_ + ": " + why;
        return false;
    }
    bool rollback() override {
        PQclear(PQexec(conn_, "ROLLBACK"));
        return false;
    }
    bool exec(const char* sql, std::string& error) override {
        PGresult* res = PQexec(conn_, sql);
        const ExecStatusType st = PQresultStatus(res);
        PQclear(res);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || fail(error);
    }
    PGresult* query(const char* sql, const std::vector<Param>& params) {
        std::vector<const char*> values;
        for (const Param& p : params)
            values.push_back(p.kind == Param::Real && !std::isfinite(p.real) ? nullptr
                                                                             : p.text.c_str());
        return PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0);
    }
    bool run(const char* sql, const std::vector<Param>& params, std::string& error) override {
        PGresult* res = query(sql, params);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        return ok || fail(error);
    }
    PGconn* conn_ = nullptr;
    std::string name_;
};

} // namespace

bool isServerTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string displayTarget(const std::string& target) {
    if (!isServerTarget(target)) return target;
    // postgresql://user:secret@host/db -> postgresql://user@host/db
    const std::size_t start = target.find("://") + 3;
    const std::size_t at = target.find('@', start);
    const std::size_t colon = target.find(':', start);
    if (at == std::string::npos || colon == std::string::npos || colon > at) return target;
    return target.substr(0, colon) + target.substr(at);
}

std::unique_ptr<Store> openStore(const std::string& target, std::string& error, int busyMs) {
    if (isServerTarget(target)) {
        auto store = std::make_unique<PostgresStore>();
        if (!store->open(target, error)) return nullptr;
        return store;
    }
    auto store = std::make_unique<SqliteStore>(busyMs);
    if (!store->open(target, error)) return nullptr;
    return store;
}

std::string newRecordId() {
    // From the kernel each time: a generator seeded once would repeat its ids in every process
    // forked after it.
    unsigned char bytes[16] = {};
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have < sizeof bytes) { // no entropy source: time and process still set stations apart
        std::mt19937_64 g(static_cast<std::uint64_t>(
                              std::chrono::system_clock::now().time_since_epoch().count()) ^
                          static_cast<std::uint64_t>(getpid()) << 40);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(g());
    }
    char buf[40];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(buf + 2 * i, 3, "%02x", bytes[i]);
    return std::string(buf, 32);
}

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Microseconds: records of one station in one millisecond still sort in the order made.
    const auto us = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(us));
    return buf;
}

bool isQueryTime(const std::string& s) {
    const auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    const bool date = s.size() >= 10 && digits(0, 4) && s[4] == '-' && digits(5, 2) &&
                      s[7] == '-' && digits(8, 2) && s.substr(5, 2) >= "01" &&
                      s.substr(5, 2) <= "12" && s.substr(8, 2) >= "01" && s.substr(8, 2) <= "31";
    if (!date) return false;
    if (s.size() == 10) return true;
    const bool minutes = s.size() >= 16 && s[10] == 'T' && digits(11, 2) && s[13] == ':' &&
                         digits(14, 2) && s.substr(11, 2) <= "23" && s.substr(14, 2) <= "59";
    if (!minutes) return false;
    if (s.size() == 16) return true;
    return s.size() == 19 && s[16] == ':' && digits(17, 2) && s.substr(17, 2) <= "60";
}

} // namespace results
