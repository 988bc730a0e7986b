// The instance metadata service of a cloud machine as IMDSv2 serves it, for the tests:
// 127.0.0.1, a port of the system's choice (printed as "port N" once it listens). A session
// token comes from PUT /latest/api/token with the TTL header; every other request must carry
// it, or is refused as the service refuses one (401). The machine's role hands out the given
// keys and session token.
// Usage: node instance_metadata_server.js ROLE ACCESS_KEY SECRET_KEY SESSION_TOKEN REGION
const http = require('http');
const crypto = require('crypto');

const [role, accessKey, secretKey, sessionToken, region] = process.argv.slice(2);
const tokens = new Set();
const server = http.createServer((request, response) => {
    const answer = (status, body, type = 'text/plain') => {
        response.writeHead(status, { 'Content-Type': type });
        response.end(body);
    };
    if (request.url === '/latest/api/token') {
        const ttl = Number(request.headers['x-aws-ec2-metadata-token-ttl-seconds']);
        if (request.method !== 'PUT')
            return answer(405, '');
        if (!(ttl >= 1 && ttl <= 21600))
            return answer(400, '');
        const token = crypto.randomBytes(24).toString('base64');
        tokens.add(token);
        return answer(200, token);
    }
    if (request.method !== 'GET' || !tokens.has(request.headers['x-aws-ec2-metadata-token']))
        return answer(401, '');
    const credentials = '/latest/meta-data/iam/security-credentials/';
    if (request.url === credentials)
        return answer(200, `${role}\n`);
    if (request.url === credentials + role)
        return answer(200, JSON.stringify({
            Code: 'Success', LastUpdated: new Date().toISOString(), Type: 'AWS-HMAC', AccessKeyId: accessKey,
            SecretAccessKey: secretKey, Token: sessionToken, Expiration: new Date(Date.now() + 3600e3).toISOString(),
        }), 'application/json');
    if (request.url === '/latest/meta-data/placement/region')
        return answer(200, region);
    return answer(404, '');
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
