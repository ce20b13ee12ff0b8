#!/usr/bin/env python3
"""Serves the web page's directory on 127.0.0.1, cross-origin isolated (the two headers that let
the program start threads) unless --no-isolation is given; prints the address on its first line.
A bad argument, a missing directory or a port in use ends it with one line and status 2.

    python3 scripts/serve-web.py build-web/site [port] [--no-isolation]
"""
import errno
import functools
import http.server
import os
import sys
import urllib.parse

USAGE = 'serve-web.py <directory> [port] [--no-isolation]'


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.wasm': 'application/wasm'}

    def send_head(self):
        # A NUL cannot name a file: refused before the file system sees it (and raises).
        if '\0' in urllib.parse.unquote(self.path):
            self.send_error(400, 'A path with a NUL')
            return None
        return super().send_head()

    def end_headers(self):
        if self.isolated:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('X-Content-Type-Options', 'nosniff')
        super().end_headers()

    def log_message(self, format, *args):
        pass  # quiet: the address is all a user needs


def refuse(why, usage=True):
    print(f'serve-web.py: {why}' + (f' (usage: {USAGE})' if usage else ''), file=sys.stderr, flush=True)
    sys.exit(2)


def main():
    positional, isolated = [], True
    for arg in sys.argv[1:]:
        if arg == '--no-isolation':
            isolated = False
        elif arg in ('-h', '--help'):
            print(f'usage: {USAGE}')
            return
        elif arg.startswith('-') and arg != '-':
            refuse(f'unknown option {arg}')
        else:
            positional.append(arg)
    if not positional:
        refuse('no directory to serve')
    if len(positional) > 2:
        refuse(f'one directory and one port, not {" ".join(positional)}')
    directory = positional[0]
    if not os.path.isdir(directory):
        refuse(f'no such directory: {directory}')
    port_text = positional[1] if len(positional) > 1 else '8000'
    if not port_text.isascii() or not port_text.isdigit() or int(port_text) > 65535:
        refuse(f'not a port: {port_text} (a number from 0 to 65535; 0 for any free one)')
    port = int(port_text)
    Handler.isolated = isolated
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', port),
                                                 functools.partial(Handler, directory=directory))
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            refuse(f'port {port} is in use: give another one, or 0 for any free one', usage=False)
        refuse(f'cannot listen on 127.0.0.1:{port}: {e.strerror}', usage=False)
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
