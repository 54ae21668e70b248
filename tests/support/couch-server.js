#!/usr/bin/env node
// A CouchDB-compatible server for the tests, on 127.0.0.1 only.
//
//   node couch-server.js --data DIR [--port N] [--admin NAME:PASSWORD] [--user NAME:PASSWORD]...
//
// Prints one JSON line {"port":P,"control":C} once both listeners are up. Port P speaks the CouchDB HTTP
// API (express-pouchdb, leveldb files in DIR). Port C is the test control channel:
//   POST /users  {"name","password"}   adds a user with a private database "userdb-<hex of the name>"
//                                      whose _security admits only that user
//   POST /fault  {"mode": "none" | "refuse" | "delay" | "status" | "flood" | "drip", "status": 503,
//                 "delayMs": 60000, "dripMs": 100, "match": "substring of the path", "path": "/exact/path",
//                 "count": N}
//                refuse closes the CouchDB port (connections are refused), delay holds requests without
//                an answer, status answers with that HTTP status and a CouchDB error body; the two hostile
//                modes answer 200 and then flood an endless body as fast as the client takes it (after
//                delayMs when given), or drip one byte every dripMs for ever; match limits the fault to paths that contain the text, path to
//                exactly that path, count to the next N matching requests.
//   GET  /stats  {"requests": N}       requests that reached the CouchDB port (not refused ones)
//   POST /stop                         stops the server (the data stays in DIR)
// The process also stops on SIGTERM / SIGINT and when its standard input closes.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const express = require('express');

const HOST = '127.0.0.1';

function parseArgs(argv) {
    const out = { data: null, port: 0, admin: 'admin:admin-password', users: [] };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) throw new Error('missing value for ' + a);
            return argv[++i];
        };
        if (a === '--data') out.data = next();
        else if (a === '--port') out.port = Number(next());
        else if (a === '--admin') out.admin = next();
        else if (a === '--user') out.users.push(next());
        else throw new Error('unknown argument ' + a);
    }
    if (!out.data) throw new Error('--data is required');
    return out;
}

function splitCredentials(text) {
    const at = text.indexOf(':');
    if (at <= 0) throw new Error('expected NAME:PASSWORD');
    return { name: text.slice(0, at), password: text.slice(at + 1) };
}

// CouchDB's per-user database name: "userdb-" followed by the hex of the name's UTF-8 bytes.
function userDatabase(name) {
    return 'userdb-' + Buffer.from(name, 'utf8').toString('hex');
}

const errorBodies = {
    401: { error: 'unauthorized', reason: 'Name or password is incorrect.' },
    403: { error: 'forbidden', reason: 'You are not allowed to access this db.' },
    429: { error: 'too_many_requests', reason: 'Rate limit exceeded' },
    500: { error: 'internal_server_error', reason: 'Injected failure' },
    503: { error: 'service_unavailable', reason: 'Service unavailable' },
    507: { error: 'insufficient_storage', reason: 'Quota exceeded' },
};

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const admin = splitCredentials(args.admin);
    const dataDir = path.resolve(args.data);
    fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });

    // express-pouchdb hashes the admin password in this file when it loads it.
    const configPath = path.join(dataDir, 'config.json');
    if (!fs.existsSync(configPath)) {
        const config = { admins: { [admin.name]: admin.password }, log: { file: path.join(dataDir, 'log.txt') } };
        fs.writeFileSync(configPath, JSON.stringify(config), { mode: 0o600 });
    }

    const PouchDB = require('pouchdb-core')
        .plugin(require('pouchdb-adapter-leveldb'))
        .plugin(require('pouchdb-adapter-http'))
        .plugin(require('pouchdb-mapreduce'))
        .plugin(require('pouchdb-replication'))
        // Random revision ids: deterministic ones hash the document by JSON.stringify, attachment bytes included,
        // which takes half a minute for an asset near the size limit.
        .defaults({ prefix: dataDir + path.sep, deterministic_revs: false });
    const couch = require('express-pouchdb')(PouchDB, {
        configPath,
        logPath: path.join(dataDir, 'log.txt'),
        mode: 'fullCouchDB',
        overrideMode: { exclude: ['routes/fauxton'] },
    });

    const adminAuth = 'Basic ' + Buffer.from(admin.name + ':' + admin.password, 'utf8').toString('base64');
    let fault = { mode: 'none' };
    let requests = 0;
    const held = new Set();

    const front = express();
    front.disable('x-powered-by');
    front.use((req, res, next) => {
        ++requests;
        if (fault.mode === 'none' || (fault.match && !req.path.includes(fault.match))) return next();
        if (fault.path !== undefined && req.path !== fault.path) return next();
        if (fault.count !== undefined) {
            if (fault.count <= 0) return next();
            fault.count -= 1;
        }
        if (fault.mode === 'delay') {
            held.add(res);
            const timer = setTimeout(() => {
                held.delete(res);
                if (!res.headersSent) res.status(503).json(errorBodies[503]);
            }, fault.delayMs || 60000);
            res.on('close', () => {
                clearTimeout(timer);
                held.delete(res);
            });
            return undefined;
        }
        if (fault.mode === 'flood' || fault.mode === 'drip') {
            held.add(res);
            res.writeHead(200, { 'Content-Type': 'application/json' });
            let timer = null;
            res.on('close', () => {
                if (timer) clearTimeout(timer);
                held.delete(res);
            });
            if (fault.mode === 'drip') {
                timer = setInterval(() => res.write(' '), fault.dripMs || 100);
            } else {
                const chunk = Buffer.alloc(64 * 1024, 0x20);
                const pump = () => {
                    while (!res.destroyed && res.write(chunk)) {
                        // keep writing until the socket pushes back
                    }
                    if (!res.destroyed) res.once('drain', pump);
                };
                res.flushHeaders();
                timer = setTimeout(pump, fault.delayMs || 0);
            }
            return undefined;
        }
        if (fault.mode === 'status') {
            const status = fault.status || 503;
            return res.status(status).json(errorBodies[status] || { error: 'error', reason: 'Injected failure' });
        }
        return next();
    });
    // express-pouchdb crashes when someone who is not a server admin creates a database; answer like CouchDB.
    front.put('/:db', (req, res, next) => {
        if (req.get('authorization') === adminAuth) return next();
        return res.status(401).json({ error: 'unauthorized', reason: 'You are not a server admin.' });
    });
    front.use(couch);

    const sockets = new Set();
    const server = http.createServer(front);
    server.on('clientError', (err, socket) => {
        process.stderr.write('couch-server: bad request: ' + err.message + ' ' + JSON.stringify(String(err.rawPacket || '')) + '\n');
        socket.destroy();
    });
    server.on('connection', (s) => {
        sockets.add(s);
        s.on('close', () => sockets.delete(s));
    });
    const listen = (srv, port) =>
        new Promise((resolve, reject) => {
            srv.once('error', reject);
            srv.listen(port, HOST, () => {
                srv.removeListener('error', reject);
                resolve(srv.address().port);
            });
        });
    let port = await listen(server, args.port);
    let listening = true;

    async function self(method, url, body) {
        const res = await fetch(`http://${HOST}:${port}${url}`, {
            method,
            headers: { Authorization: adminAuth, 'Content-Type': 'application/json' },
            body: body === undefined ? undefined : JSON.stringify(body),
        });
        const text = await res.text();
        return { status: res.status, text };
    }

    async function addUser(name, password) {
        const id = 'org.couchdb.user:' + name;
        const existing = await self('GET', '/_users/' + encodeURIComponent(id));
        const doc = { _id: id, name, password, roles: [], type: 'user' };
        if (existing.status === 200) doc._rev = JSON.parse(existing.text)._rev;
        const put = await self('PUT', '/_users/' + encodeURIComponent(id), doc);
        if (put.status !== 201 && put.status !== 202) throw new Error('user: ' + put.status + ' ' + put.text);
        const db = userDatabase(name);
        const created = await self('PUT', '/' + db);
        if (created.status !== 201 && created.status !== 412) throw new Error('db: ' + created.status + ' ' + created.text);
        const security = { admins: { names: [], roles: [] }, members: { names: [name], roles: [] } };
        const sec = await self('PUT', '/' + db + '/_security', security);
        if (sec.status !== 200) throw new Error('security: ' + sec.status + ' ' + sec.text);
        return db;
    }

    async function setFault(next) {
        for (const res of held) res.destroy();
        held.clear();
        if (next.mode === 'refuse' && listening) {
            listening = false;
            await new Promise((resolve) => {
                server.close(() => resolve());
                for (const s of sockets) s.destroy();
            });
        } else if (next.mode !== 'refuse' && !listening) {
            await listen(server, port);
            listening = true;
        }
        fault = next;
    }

    let stopping = false;
    async function stop() {
        if (stopping) return;
        stopping = true;
        for (const res of held) res.destroy();
        for (const s of sockets) s.destroy();
        if (listening) server.close();
        control.close();
        for (const s of controlSockets) s.destroy();
        const dbs = PouchDB.__dbCacheMap;
        if (dbs) {
            for (const db of dbs.values()) {
                try {
                    await db.close();
                } catch (e) {
                    // already closed
                }
            }
        }
        process.exit(0);
    }

    const ctl = express();
    ctl.use(express.json());
    ctl.post('/users', async (req, res) => {
        try {
            res.json({ ok: true, db: await addUser(String(req.body.name), String(req.body.password)) });
        } catch (e) {
            res.status(500).json({ error: String(e.message || e) });
        }
    });
    ctl.post('/fault', async (req, res) => {
        const mode = req.body.mode || 'none';
        if (!['none', 'refuse', 'delay', 'status', 'flood', 'drip'].includes(mode))
            return res.status(400).json({ error: 'mode' });
        await setFault({
            mode,
            status: req.body.status,
            delayMs: req.body.delayMs,
            dripMs: req.body.dripMs,
            match: req.body.match,
            path: req.body.path,
            count: req.body.count,
        });
        return res.json({ ok: true });
    });
    ctl.get('/stats', (req, res) => res.json({ requests }));
    ctl.post('/stop', (req, res) => {
        res.json({ ok: true });
        setImmediate(stop);
    });
    const control = http.createServer(ctl);
    const controlSockets = new Set();
    control.on('connection', (s) => {
        controlSockets.add(s);
        s.on('close', () => controlSockets.delete(s));
    });
    const controlPort = await listen(control, 0);

    for (const u of args.users) {
        const { name, password } = splitCredentials(u);
        await addUser(name, password);
    }

    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    process.stdin.on('end', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
    process.stdout.write(JSON.stringify({ port, control: controlPort }) + '\n');
}

main().catch((e) => {
    process.stderr.write('couch-server: ' + (e.stack || e) + '\n');
    process.exit(1);
});
