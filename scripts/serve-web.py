#!/usr/bin/env python3
"""Serves the web page's directory on 127.0.0.1, cross-origin isolated (the two headers that let
the program start threads) unless --no-isolation is given; prints the address on its first line.
Only regular files inside the directory are served (links are followed, and what they lead to is
checked), each with an ETag of its contents; a directory gives its index.html, never a listing.
A client has --timeout seconds (10) to send its request, and as long for each write it takes.
A bad argument, a missing directory or a port in use ends it with one line and status 2.

    python3 scripts/serve-web.py build-web/site [port] [--no-isolation] [--timeout=SECONDS]
"""
import errno
import hashlib
import http.server
import os
import socket
import stat
import sys
import threading
import urllib.parse

USAGE = 'serve-web.py <directory> [port] [--no-isolation] [--timeout=SECONDS]'


def shown(text):
    """An argument as it may be printed: control characters and undecodable bytes escaped."""
    return ''.join(c if c.isprintable() else repr(c)[1:-1] for c in text)


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 256  # a burst of a page's requests waits in the kernel, not for a retry
    daemon_threads = True


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = True
    root = '.'      # the served directory, resolved
    timeout = 10.0  # the request's deadline, and each read's and write's
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.wasm': 'application/wasm',
                      '.webmanifest': 'application/manifest+json'}

    def setup(self):
        super().setup()  # each read and write times out after `timeout` seconds
        self.too_slow = False
        # A client that sends its request a byte at a time is ended at the deadline all the same.
        self.deadline = threading.Timer(self.timeout, self.end_reading)
        self.deadline.daemon = True
        self.deadline.start()

    def end_reading(self):
        self.too_slow = True
        try:
            self.connection.shutdown(socket.SHUT_RD)
        except OSError:
            pass  # already closed

    def parse_request(self):
        # A request cut short by the deadline is not answered: its headers end where it was cut.
        read = not self.too_slow and super().parse_request()
        self.deadline.cancel()
        if self.too_slow:
            self.close_connection = True
            return False
        return read

    def finish(self):
        self.deadline.cancel()
        try:
            super().finish()
        except OSError:
            pass  # the client went away

    def handle(self):
        try:
            super().handle()
        except (OSError, ValueError):
            self.close_connection = True  # a timeout, a reset, or a request cut short

    def send_head(self):
        """Opens what the path names, if it is a regular file inside the directory (a directory's
        index.html for a directory); sends the headers and returns the contents, or an error."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path, errors='surrogateescape')
        # A NUL cannot name a file: refused before the file system sees it (and raises).
        if '\0' in path:
            self.send_error(400, 'A path with a NUL')
            return None
        target = os.path.realpath(os.path.join(self.root, *[p for p in path.split('/') if p]))
        if not self.inside(target):
            self.send_error(404)
            return None
        if os.path.isdir(target):
            if not path.endswith('/'):
                self.send_response(301)
                self.send_header('Location', urllib.parse.quote(path, errors='surrogateescape') + '/')
                self.send_header('Content-Length', '0')
                self.end_headers()
                return None
            target = os.path.realpath(os.path.join(target, 'index.html'))
            if not self.inside(target):
                self.send_error(404)
                return None
        contents = self.read_regular(target)
        if contents is None:
            self.send_error(404)
            return None
        # The ETag is the contents' own hash: a file put back to an older version is a changed
        # file to a browser that has the newer one, whatever its time.
        tag = '"' + hashlib.sha256(contents).hexdigest()[:32] + '"'
        if tag in [t.strip() for t in self.headers.get('If-None-Match', '').split(',')]:
            self.send_response(304)
            self.send_header('ETag', tag)
            self.end_headers()
            return None
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(target))
        self.send_header('Content-Length', str(len(contents)))
        self.send_header('ETag', tag)
        self.end_headers()
        return contents

    def inside(self, path):
        return path == self.root or path.startswith(self.root.rstrip('/') + '/')

    def read_regular(self, path):
        """The contents of a regular file inside the directory, or None. It is opened without
        waiting (a FIFO does not hold the request), and what the kernel opened is checked, so a
        link changed after the path was resolved leads nowhere outside."""
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        except OSError:
            return None
        try:
            if not stat.S_ISREG(os.fstat(fd).st_mode):
                return None
            try:
                if not self.inside(os.readlink(f'/proc/self/fd/{fd}')):
                    return None
            except OSError:
                pass  # no /proc: the path was resolved and checked just before
            with os.fdopen(fd, 'rb', closefd=False) as f:
                return f.read()
        except OSError:
            return None
        finally:
            os.close(fd)

    def do_GET(self):
        contents = self.send_head()
        if contents:
            self.wfile.write(contents)

    def do_HEAD(self):
        self.send_head()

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
    positional, isolated, seconds = [], True, 10.0
    for arg in sys.argv[1:]:
        if arg == '--no-isolation':
            isolated = False
        elif arg.startswith('--timeout='):
            value = arg[len('--timeout='):]
            try:
                seconds = float(value) if len(value) <= 12 else float('nan')
            except ValueError:
                seconds = float('nan')
            if not 0 < seconds <= 3600:
                refuse(f'not a timeout: {shown(value)} (seconds, more than 0 and at most 3600)')
        elif arg in ('-h', '--help'):
            print(f'usage: {USAGE}')
            return
        elif arg.startswith('-') and arg != '-' and not arg[1:].isdigit():
            refuse(f'unknown option {shown(arg)}')
        else:
            positional.append(arg)
    if not positional:
        refuse('no directory to serve')
    if len(positional) > 2:
        refuse(f'one directory and one port, not {shown(" ".join(positional))}')
    directory = positional[0]
    if not os.path.exists(directory):
        refuse(f'no such directory: {shown(directory)}')
    if not os.path.isdir(directory):
        refuse(f'not a directory: {shown(directory)}')
    port_text = positional[1] if len(positional) > 1 else '8000'
    # The length first: a number of thousands of digits is not a port, nor worth converting.
    if not (port_text.isascii() and port_text.isdigit() and len(port_text) <= 5 and
            int(port_text) <= 65535):
        refuse(f'not a port: {shown(port_text[:20])}{"..." if len(port_text) > 20 else ""} '
               '(a number from 0 to 65535; 0 for any free one)')
    port = int(port_text)
    Handler.isolated = isolated
    Handler.root = os.path.realpath(directory)
    Handler.timeout = seconds
    try:
        server = Server(('127.0.0.1', port), Handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            refuse(f'port {port} is in use: give another one, or 0 for any free one', usage=False)
        refuse(f'cannot listen on 127.0.0.1:{port}: {e.strerror}', usage=False)
    try:
        print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    except OSError as e:
        refuse(f'cannot print the address: {e.strerror}', usage=False)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
