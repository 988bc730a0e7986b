// A WebDAV server over one folder for the tests: 127.0.0.1, a port of the system's choice
// (printed as "port N" once it listens), Basic authentication for one user; over https when
// given a certificate and its key.
// Usage: node webdav_server.js FOLDER USER PASSWORD [CERT KEY]
const fs = require('fs');
const path = require('path');
const webdav = require('webdav-server').v2;

const [folder, user, password, cert, key] = process.argv.slice(2);
const users = new webdav.SimpleUserManager();
const account = users.addUser(user, password, false);
const privileges = new webdav.SimplePathPrivilegeManager();
privileges.setRights(account, '/', ['all']);
const server = new webdav.WebDAVServer({
    hostname: '127.0.0.1',
    port: 0,
    httpAuthentication: new webdav.HTTPBasicAuthentication(users, 'ostrel-test'),
    privilegeManager: privileges,
    rootFileSystem: new webdav.PhysicalFileSystem(folder),
    ...(cert ? { https: { cert: fs.readFileSync(cert), key: fs.readFileSync(key) } } : {}),
});
// The library's ranged GET ends the response when the file has been read, which can be before
// its range filter has passed the last pieces on: a long range then arrives cut short. An
// authenticated single-range GET of a file is answered here instead, as the library answers it.
const expected = `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;
const root = path.resolve(folder);
server.beforeRequest((ctx, next) => {
    const request = ctx.request;
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? '');
    if (request.method !== 'GET' || !range || (range[1] === '' && range[2] === '') || request.headers.authorization !== expected)
        return next();
    let file;
    try {
        file = path.resolve(root, `.${decodeURIComponent(new URL(request.url, 'http://localhost').pathname)}`);
    } catch {
        return next();
    }
    if (!file.startsWith(root + path.sep))
        return next();
    let size;
    try {
        const stat = fs.statSync(file);
        if (!stat.isFile())
            return next();
        size = stat.size;
    } catch {
        return next();
    }
    const last = size - 1;
    let start;
    let end;
    if (range[1] === '') {
        start = Math.max(0, last - parseInt(range[2], 10) + 1);
        end = last;
    } else {
        start = parseInt(range[1], 10);
        end = range[2] === '' ? last : Math.min(last, parseInt(range[2], 10));
    }
    if (size === 0 || start > end)
        return next();
    const response = ctx.response;
    response.writeHead(206, {
        'Accept-Ranges': 'bytes',
        'Content-Length': String(end - start + 1),
        'Content-Type': 'application/octet-stream',
        'Content-Range': `bytes ${start}-${end}/*`,
    });
    fs.createReadStream(file, { start, end }).pipe(response);
});
server.start((http) => {
    process.stdout.write(`port ${http.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
