-- Bookkeeping of the local database: which scripts ran, and the schema generation.

CREATE TABLE IF NOT EXISTS migration_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    filename TEXT NOT NULL UNIQUE,
    applied_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS database_info (
    id INTEGER PRIMARY KEY,
    version INTEGER NOT NULL
);
