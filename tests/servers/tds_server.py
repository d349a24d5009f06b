#!/usr/bin/env python3
"""A small TDS 7.4 server for the SQL Server tests (Python standard library only).

It speaks just enough of the protocol for FreeTDS db-lib: PRELOGIN without
encryption, LOGIN7 with a user, password and database, SQL batches answered
with typed result sets, errors and DONE tokens, and attention (cancel).

Usage: tds_server.py [--port N]   (0 or none: a free port). Listens on
127.0.0.1 only and prints the port on its first line of output.
"""
import argparse
import datetime
import re
import socket
import socketserver
import struct
import sys
import threading

USER = "ks_scan"
PASSWORD = "p@ss w:rd/1"

# Packet types.
PKT_BATCH, PKT_REPLY, PKT_ATTENTION, PKT_LOGIN7, PKT_PRELOGIN = 0x01, 0x04, 0x06, 0x10, 0x12
# DONE status bits.
DONE_FINAL, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x00, 0x02, 0x10, 0x20

COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General_CI_AS (code page 1252)


def b_varchar(s):
    u = s.encode("utf-16-le")
    return bytes([len(s)]) + u


def us_varchar(s):
    u = s.encode("utf-16-le")
    return struct.pack("<H", len(u) // 2) + u


# ---- column types: (type info bytes, value encoder) ----------------------


class Col:
    def __init__(self, name, kind, size=None, scale=None, precision=None):
        self.name, self.kind, self.size, self.scale, self.precision = name, kind, size, scale, precision

    def type_info(self):
        k = self.kind
        if k == "int":  # INTN
            return bytes([0x26, self.size])
        if k == "bit":
            return bytes([0x68, 1])
        if k == "float":  # FLTN: 4 real, 8 float
            return bytes([0x6D, self.size])
        if k == "nvarchar":
            return bytes([0xE7]) + struct.pack("<H", self.size * 2) + COLLATION
        if k == "nvarcharmax":
            return bytes([0xE7]) + struct.pack("<H", 0xFFFF) + COLLATION
        if k == "varchar":
            return bytes([0xA7]) + struct.pack("<H", self.size) + COLLATION
        if k == "varbinary":
            return bytes([0xA5]) + struct.pack("<H", self.size)
        if k == "decimal":
            return bytes([0x6A, decimal_size(self.precision), self.precision, self.scale])
        if k == "date":
            return bytes([0x28])
        if k == "datetime2":
            return bytes([0x2A, self.scale])
        if k == "datetimeoffset":
            return bytes([0x2B, self.scale])
        raise ValueError(k)

    def encode(self, v):
        k = self.kind
        if k == "int":
            if v is None:
                return b"\x00"
            fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[self.size]
            return bytes([self.size]) + struct.pack(fmt, v)
        if k == "bit":
            return b"\x00" if v is None else b"\x01" + bytes([1 if v else 0])
        if k == "float":
            if v is None:
                return b"\x00"
            return bytes([self.size]) + struct.pack("<f" if self.size == 4 else "<d", v)
        if k in ("nvarchar", "varchar", "varbinary"):
            if v is None:
                return b"\xff\xff"
            data = v.encode("utf-16-le") if k == "nvarchar" else (v.encode("cp1252") if k == "varchar" else v)
            return struct.pack("<H", len(data)) + data
        if k == "nvarcharmax":  # partially length-prefixed: total, chunks, terminator
            if v is None:
                return b"\xff" * 8
            data = v.encode("utf-16-le")
            out = struct.pack("<Q", len(data))
            for i in range(0, len(data), 10):  # small chunks, to exercise reassembly
                chunk = data[i:i + 10]
                out += struct.pack("<I", len(chunk)) + chunk
            return out + struct.pack("<I", 0)
        if k == "decimal":
            if v is None:
                return b"\x00"
            size = decimal_size(self.precision)
            n = int(round(abs(v) * 10 ** self.scale))
            return bytes([size, 0 if v < 0 else 1]) + n.to_bytes(size - 1, "little")
        if k == "date":
            return b"\x00" if v is None else b"\x03" + date_bytes(v)
        if k == "datetime2":
            if v is None:
                return b"\x00"
            t = time_bytes(v, self.scale)
            return bytes([len(t) + 3]) + t + date_bytes(v.date())
        if k == "datetimeoffset":
            if v is None:
                return b"\x00"
            off = v.utcoffset()
            utc = (v - off).replace(tzinfo=None)  # the wire carries UTC and the offset
            t = time_bytes(utc, self.scale)
            return bytes([len(t) + 5]) + t + date_bytes(utc.date()) + struct.pack("<h", int(off.total_seconds() // 60))
        raise ValueError(k)


def decimal_size(precision):
    return 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17


def date_bytes(d):
    return (d - datetime.date(1, 1, 1)).days.to_bytes(3, "little")


def time_bytes(t, scale):
    units = ((t.hour * 60 + t.minute) * 60 + t.second) * 10 ** scale + t.microsecond * 10 ** scale // 10 ** 6
    n = 3 if scale <= 2 else 4 if scale <= 4 else 5
    return units.to_bytes(n, "little")


# ---- fixtures -------------------------------------------------------------


def fixtures():
    tz = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
    customers = (
        [Col("id", "int", 4), Col("name", "nvarchar", 50), Col("email", "varchar", 100),
         Col("phone", "int", 8), Col("card_big", "int", 8), Col("card_dbl", "float", 8),
         Col("ratio", "float", 4), Col("amount", "decimal", precision=20, scale=2),
         Col("active", "bit"), Col("note", "nvarcharmax"), Col("code", "varchar", 10),
         Col("photo", "varbinary", 100), Col("created", "datetime2", scale=7),
         Col("seen", "datetimeoffset", scale=7), Col("born", "date"), Col("small", "int", 2),
         Col("tiny", "int", 1)],
        [
            [1, "Alice \u00e9", "alice@example.com", 9876543210, 4111111111111111, 4111111111111111.0,
             1.1, 9876543210.00, True, "first line\nsecond bob@example.org", "ab",
             b"\x00carol.bin@example.net\x00", datetime.datetime(2024, 1, 2, 3, 4, 5, 500000),
             datetime.datetime(2024, 1, 2, 3, 4, 5, 123000, tzinfo=tz), datetime.date(1990, 5, 17),
             42, 200],
            [2] + [None] * 16,
            [3, "Dave", "dave@example.com", None, None, 9876543210.0, None, None, False, None, "xy",
             None, None, None, None, None, None],
        ],
    )
    many = ([Col("n", "int", 4), Col("email", "nvarchar", 100)],
            [[n, "user%d@example.com" % n] for n in range(1, 251)])
    return {
        "ksdata": {
            ("dbo", "customers"): customers,
            ("dbo", "odd]name"): ([Col("id", "int", 4), Col("contact", "nvarchar", 100)],
                                  [[1, "eve@example.com"]]),
            ("sales", "orders"): ([Col("id", "int", 4), Col("card", "nvarchar", 100)],
                                  [[1, "paid with 4111111111111111"]]),
            ("dbo", "secrets"): "denied",
            ("dbo", "vanished"): "missing",
            ("dbo", "many"): many,
        },
        "ksempty": {},
        # A table whose rows end early with an error, then one that reads well.
        "kscut": {
            ("dbo", "cut"): ([Col("id", "int", 4), Col("email", "nvarchar", 100)],
                             [[1, "first@example.com"], [2, "second@example.com"]], "cut"),
            ("dbo", "after"): ([Col("id", "int", 4), Col("email", "nvarchar", 100)],
                               [[1, "after@example.com"]]),
        },
        # A result with a compute row (a row of another shape) after its second row.
        "ksalt": {
            ("dbo", "totals"): ([Col("id", "int", 4), Col("email", "nvarchar", 100)],
                                [[1, "ann@example.com"], [2, "ben@example.com"],
                                 [3, "cat@example.com"]], "compute"),
        },
        # A catalogue whose rows end early with an error, and one that is refused.
        "kslistfail": "cut",
        "ksnocatalogue": "denied",
    }


FIXTURES = fixtures()

# ---- tokens -----------------------------------------------------------------


def done(status, rows=0, curcmd=0xC1):
    return b"\xfd" + struct.pack("<HHQ", status, curcmd, rows)


def error(number, text, state=1, cls=16):
    body = struct.pack("<iBB", number, state, cls) + us_varchar(text) + b_varchar("kstds") + b_varchar("") + struct.pack("<i", 1)
    return b"\xaa" + struct.pack("<H", len(body)) + body


def envchange_database(name):
    body = bytes([1]) + b_varchar(name) + b_varchar("master")
    return b"\xe3" + struct.pack("<H", len(body)) + body


def loginack():
    body = bytes([1]) + struct.pack(">I", 0x74000004) + b_varchar("Microsoft SQL Server") + bytes([16, 0, 0x10, 0x00])
    return b"\xad" + struct.pack("<H", len(body)) + body


def result_set(cols, rows, cut=False, compute=False):
    """COLMETADATA, ROWs and DONE. With cut the rows end in an error instead;
    with compute a compute row (COUNT of the first column) follows row 2."""
    out = b"\x81" + struct.pack("<H", len(cols))
    for c in cols:
        out += struct.pack("<IH", 0, 0x0001 | 0x0008) + c.type_info() + b_varchar(c.name)  # nullable, updatable-unknown
    count = Col("cnt", "int", 4)
    if compute:  # ALTMETADATA: 1 column, id 1, no BY columns, COUNT over column 1
        out += b"\x88" + struct.pack("<HHB", 1, 1, 0) + struct.pack("<BHIH", 0x4B, 1, 0, 0x0001) + count.type_info() + b_varchar("")
    for i, r in enumerate(rows):
        out += b"\xd1" + b"".join(c.encode(v) for c, v in zip(cols, r))
        if compute and i == 1:
            out += b"\xd3" + struct.pack("<H", 1) + count.encode(2)
    if cut:
        return out + error(8134, "Divide by zero error encountered.") + done(DONE_ERROR | DONE_COUNT, len(rows))
    return out + done(DONE_COUNT, len(rows))


def unbracket(s):
    return s.replace("]]", "]")


CATALOGUE = "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE'"
SAMPLE = re.compile(r"^SELECT TOP (\d+) \* FROM \[((?:[^\]]|\]\])*)\]\.\[((?:[^\]]|\]\])*)\]$")


def answer(db, sql):
    sql = sql.strip()
    tables = FIXTURES[db]
    if sql == CATALOGUE:
        cols = [Col("TABLE_SCHEMA", "nvarchar", 128), Col("TABLE_NAME", "nvarchar", 128)]
        if tables == "cut":
            return result_set(cols, [["dbo", "t1"]], cut=True)
        if tables == "denied":
            return error(229, "The SELECT permission was denied on the object 'TABLES', database 'mssqlsystemresource', schema 'INFORMATION_SCHEMA'.", cls=14) + done(DONE_ERROR)
        return result_set(cols, [[s, n] for (s, n) in tables])
    m = SAMPLE.match(sql)
    if m:
        n, schema, name = int(m.group(1)), unbracket(m.group(2)), unbracket(m.group(3))
        t = tables.get((schema, name)) if isinstance(tables, dict) else None
        if t is None or t == "missing":
            return error(208, "Invalid object name '%s.%s'." % (schema, name)) + done(DONE_ERROR)
        if t == "denied":
            return error(229, "The SELECT permission was denied on the object '%s', database '%s', schema '%s'." % (name, db, schema), cls=14) + done(DONE_ERROR)
        cols, rows = t[0], t[1]
        mode = t[2] if len(t) > 2 else ""
        return result_set(cols, rows[:n], cut=mode == "cut", compute=mode == "compute")
    if sql.lower().startswith("set "):
        return done(DONE_FINAL, curcmd=0xB9)
    return error(102, "Incorrect syntax near '%s'." % sql[:20], cls=15) + done(DONE_ERROR)


# ---- connection -----------------------------------------------------------


class Conn(socketserver.BaseRequestHandler):
    def setup(self):
        self.packet_size = 4096
        self.db = None

    def read_message(self):
        """One whole message: (type, payload), or (None, None) at end of stream."""
        payload, ptype = b"", None
        while True:
            hdr = self.recv_exact(8)
            if hdr is None:
                return None, None
            ptype, status, length = hdr[0], hdr[1], struct.unpack(">H", hdr[2:4])[0]
            body = self.recv_exact(length - 8)
            if body is None:
                return None, None
            payload += body
            if status & 0x01:
                return ptype, payload

    def recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.request.recv(n - len(buf))
            if not chunk:
                return None
            buf += chunk
        return buf

    def send(self, data):
        step = self.packet_size - 8
        chunks = [data[i:i + step] for i in range(0, len(data), step)] or [b""]
        for i, c in enumerate(chunks):
            last = i == len(chunks) - 1
            hdr = struct.pack(">BBHHBB", PKT_REPLY, 0x01 if last else 0x00, len(c) + 8, 0, (i + 1) % 256, 0)
            self.request.sendall(hdr + c)

    def handle(self):
        try:
            self.serve()
        except (ConnectionError, OSError):
            pass

    def serve(self):
        while True:
            ptype, payload = self.read_message()
            if ptype is None:
                return
            if ptype == PKT_PRELOGIN:
                self.send(prelogin_reply())
            elif ptype == PKT_LOGIN7:
                if not self.login(payload):
                    return
            elif ptype == PKT_BATCH and self.db is not None:
                headers = struct.unpack("<I", payload[:4])[0]
                sql = payload[headers:].decode("utf-16-le", "replace")
                self.send(answer(self.db, sql))
            elif ptype == PKT_ATTENTION:
                self.send(done(DONE_ATTN))
            else:
                return

    def login(self, p):
        def field(off):
            ib, cch = struct.unpack("<HH", p[off:off + 4])
            return p[ib:ib + 2 * cch]

        size = struct.unpack("<I", p[8:12])[0]
        if 512 <= size <= 32767:
            self.packet_size = size
        user = field(40).decode("utf-16-le")
        pw = bytes(((b ^ 0xA5) << 4 & 0xF0) | ((b ^ 0xA5) >> 4) for b in field(44)).decode("utf-16-le", "replace")
        db = field(68).decode("utf-16-le") or "master"
        if user != USER or pw != PASSWORD:
            self.send(error(18456, "Login failed for user '%s'." % user, cls=14) + done(DONE_ERROR, curcmd=0))
            return False
        if db not in FIXTURES:
            self.send(error(4060, 'Cannot open database "%s" requested by the login. The login failed.' % db, cls=11) + done(DONE_ERROR, curcmd=0))
            return False
        self.db = db
        self.send(envchange_database(db) + loginack() + done(DONE_FINAL, curcmd=0))
        return True


def prelogin_reply():
    opts = [(0x00, bytes([16, 0, 0x07, 0xD0, 0, 0])),  # version
            (0x01, bytes([0x02])),  # encryption: not supported
            (0x02, bytes([0x00])),  # instance
            (0x03, struct.pack(">I", threading.get_ident() & 0xFFFFFFFF)),  # thread id
            (0x04, bytes([0x00]))]  # MARS off
    head_len = 5 * len(opts) + 1
    head, data = b"", b""
    for tok, val in opts:
        head += struct.pack(">BHH", tok, head_len + len(data), len(val))
        data += val
    return head + b"\xff" + data


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    srv = Server(("127.0.0.1", args.port), Conn)
    print(srv.server_address[1], flush=True)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
