// A static server for the page on 127.0.0.1 (a free port): build/web as it is at /, and
// extra files a test names (path -> Buffer or string; null answers 404, as for a file that
// is missing). Only GET and HEAD; no listing, nothing outside the folder.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.scn': 'text/plain; charset=utf-8', '.png': 'image/png',
};

export async function serve(root, extra = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end();
      return;
    }
    let body = null;
    if (Object.prototype.hasOwnProperty.call(extra, path)) {
      body = extra[path];
    } else {
      const rel = normalize(path).replace(/^(\.\.[/\\])+/, '');
      try {
        body = await readFile(join(root, rel));
      } catch (e) {
        body = null;
      }
    }
    if (body === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const type = TYPES[extname(path)] || 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
