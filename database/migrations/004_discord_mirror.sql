-- A mirror of the running bot's Discord guilds and their roles, rewritten at each sync.

CREATE TABLE IF NOT EXISTS discord_servers (
    guild_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    icon TEXT,
    owner_id INTEGER,
    selected INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS discord_roles (
    role_id INTEGER PRIMARY KEY,
    guild_id INTEGER NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    color INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    managed INTEGER NOT NULL DEFAULT 0,
    mentionable INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_discord_roles_guild ON discord_roles (guild_id);
