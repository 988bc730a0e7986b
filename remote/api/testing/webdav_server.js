// A WebDAV server over one folder for the tests: 127.0.0.1, a port of the system's choice
// (printed as "port N" once it listens), Basic authentication for one user; over https when
// given a certificate and its key.
// Usage: node webdav_server.js FOLDER USER PASSWORD [CERT KEY]
const fs = require('fs');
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
server.start((http) => {
    process.stdout.write(`port ${http.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
