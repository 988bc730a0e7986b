// s3rver over one folder for the tests: 127.0.0.1, a port of the system's choice (printed as
// "port N"), one bucket, the key pair S3RVER / S3RVER. s3rver checks neither version-4
// signatures nor the conditions of writes, so a proxy in front of it does both as the service
// does: each signature (the query decoded, encoded again and sorted; the payload's hash when it
// is signed), answering 403 SignatureDoesNotMatch where it differs, and If-Match,
// If-None-Match and x-amz-copy-source-if-match, answering 412 PreconditionFailed.
// With a certificate and its key the proxy speaks https.
// Usage: node s3_server.js FOLDER BUCKET [CERT KEY]
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const S3rver = require('s3rver');

const [folder, bucket, cert, key] = process.argv.slice(2);
const secret = 'S3RVER';

const encode = (text) =>
    Buffer.from(text, 'utf8')
        .toString('latin1')
        .replace(/[^A-Za-z0-9\-._~]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
const decode = (text) => decodeURIComponent(text.replace(/\+/g, '%20'));
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();
const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

function check(request, body) {
    const auth = request.headers.authorization || '';
    const match = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]+)$/.exec(auth);
    if (!match)
        return 'no version-4 authorization';
    const [, , date, region, signedHeaders, signature] = match;
    const [path, rawQuery = ''] = request.url.split(/\?(.*)/s);
    const query = rawQuery === '' ? '' : rawQuery.split('&').map((pair) => {
        const [name, value = ''] = pair.split(/=(.*)/s);
        return [encode(decode(name)), encode(decode(value))];
    }).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)).map(([n, v]) => `${n}=${v}`).join('&');
    const headers = signedHeaders.split(';').map((name) => {
        const value = String(request.headers[name] ?? '').trim().replace(/\s+/g, ' ');
        return `${name}:${value}\n`;
    }).join('');
    const payload = request.headers['x-amz-content-sha256'];
    if (payload !== 'UNSIGNED-PAYLOAD' && payload !== sha256(body))
        return 'payload hash differs';
    const canonical = [request.method, path, query, headers, signedHeaders, payload].join('\n');
    const amzDate = request.headers['x-amz-date'];
    const scope = `${date}/${region}/s3/aws4_request`;
    const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
    const key = hmac(hmac(hmac(hmac('AWS4' + secret, date), region), 's3'), 'aws4_request');
    return hmac(key, toSign).toString('hex') === signature ? null : 'signature differs';
}

// s3rver seals a listing's continuation token with single DES, which OpenSSL 3 keeps out of its
// default provider, so every listing longer than one page failed with 500 InternalError. Triple
// DES under the key taken three times is the same cipher, and it is in the default provider.
for (const name of ['createCipheriv', 'createDecipheriv']) {
    const original = crypto[name];
    crypto[name] = (algorithm, key, ...rest) => (algorithm === 'des'
        ? original('des-ede3-cbc', Buffer.concat([key, key, key]), ...rest)
        : original(algorithm, key, ...rest));
}

const store = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: folder,
    configureBuckets: [{ name: bucket }],
});
// The ETag the store holds for a key path ("/bucket/key"), or null: asked of the store in this
// process, as the service checks its conditions without a request of its own.
async function storedEtag(storePort, path) {
    const [, bucketName = '', ...rest] = path.split('/');
    try {
        const metadata = await store.store.getMetadata(decodeURIComponent(bucketName), decodeURIComponent(rest.join('/')));
        return metadata.etag;
    } catch {
        return null;
    }
}

// Null when the request's conditions hold, else why not.
async function unmetCondition(storePort, request) {
    const [path, query = ''] = request.url.split(/\?(.*)/s);
    const writes = (request.method === 'PUT' && !/(^|&)partNumber=/.test(query))
        || (request.method === 'POST' && /(^|&)uploadId=/.test(query))
        || (request.method === 'DELETE' && !/(^|&)uploadId=/.test(query));
    if (writes && (request.headers['if-match'] || request.headers['if-none-match'])) {
        const current = await storedEtag(storePort, path);
        const match = request.headers['if-match'];
        if (match && (current === null || match.replace(/"/g, '') !== current.replace(/"/g, '')))
            return 'If-Match';
        if (request.headers['if-none-match'] === '*' && current !== null)
            return 'If-None-Match';
    }
    const copySource = request.headers['x-amz-copy-source'];
    const copyMatch = request.headers['x-amz-copy-source-if-match'];
    if (copySource && copyMatch) {
        const sourcePath = copySource.startsWith('/') ? copySource : '/' + copySource;
        const current = await storedEtag(storePort, sourcePath);
        if (current === null || current.replace(/"/g, '') !== copyMatch.replace(/"/g, ''))
            return 'x-amz-copy-source-if-match';
    }
    return null;
}

// When the store's disk is full, s3rver's write stream fails with nobody listening and the
// request it was serving is never answered: the writes in flight then get the service's
// answer for a failure of its own, and the store goes on serving.
const writesInFlight = new Set();
process.on('uncaughtException', (error) => {
    if (error.code !== 'EFBIG')
        throw error;
    for (const fail of writesInFlight)
        fail();
});

store.run().then(({ port: storePort }) => {
    const serve = (handler) => (cert
        ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, handler)
        : http.createServer(handler));
    const proxy = serve((request, response) => {
        const chunks = [];
        request.on('data', (chunk) => chunks.push(chunk));
        request.on('end', async () => {
            const body = Buffer.concat(chunks);
            const refused = check(request, body);
            if (refused) {
                response.writeHead(403, { 'Content-Type': 'application/xml' });
                response.end('<?xml version="1.0" encoding="UTF-8"?><Error><Code>SignatureDoesNotMatch</Code>'
                    + `<Message>The request signature we calculated does not match the signature you provided (${refused})</Message></Error>`);
                return;
            }
            const unmet = await unmetCondition(storePort, request);
            if (unmet) {
                response.writeHead(412, { 'Content-Type': 'application/xml' });
                response.end('<?xml version="1.0" encoding="UTF-8"?><Error><Code>PreconditionFailed</Code>'
                    + `<Message>At least one of the pre-conditions you specified did not hold (${unmet})</Message></Error>`);
                return;
            }
            const headers = { ...request.headers, 'content-length': body.length };
            const fail = () => {
                writesInFlight.delete(fail);
                onward.destroy();
                if (response.headersSent)
                    return response.destroy();
                response.writeHead(500, { 'Content-Type': 'application/xml' });
                response.end('<?xml version="1.0" encoding="UTF-8"?><Error><Code>InternalError</Code>'
                    + '<Message>We encountered an internal error. Please try again.</Message></Error>');
            };
            const onward = http.request({ host: '127.0.0.1', port: storePort, method: request.method, path: request.url, headers },
                (answer) => {
                    writesInFlight.delete(fail);
                    response.writeHead(answer.statusCode, answer.headers);
                    answer.pipe(response);
                });
            onward.on('error', () => {
                writesInFlight.delete(fail);
                response.destroy();
            });
            if (request.method === 'PUT' || request.method === 'POST')
                writesInFlight.add(fail);
            onward.end(body);
        });
    });
    proxy.listen(0, '127.0.0.1', () => process.stdout.write(`port ${proxy.address().port}\n`));
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
