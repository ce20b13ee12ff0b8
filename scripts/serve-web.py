#!/usr/bin/env python3
"""Serves the web page's directory on 127.0.0.1, cross-origin isolated (the two headers that let
the program start threads) unless --no-isolation is given; prints the address on its first line.

    python3 scripts/serve-web.py build-web/site [port] [--no-isolation]
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.wasm': 'application/wasm'}

    def end_headers(self):
        if self.isolated:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass  # quiet: the address is all a user needs


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    if not args:
        sys.exit('usage: serve-web.py <directory> [port] [--no-isolation]')
    Handler.isolated = '--no-isolation' not in sys.argv
    port = int(args[1]) if len(args) > 1 else 8000
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port),
                                             functools.partial(Handler, directory=args[0]))
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
