"""Writes an address table of many records byte by byte in the delivered
layout, for the end-to-end tests that need more than typing can give, and
sets the counters of PARAMET.DBF to match."""
import struct


def write_addresses(src, dst, param, rows, nr1, nr2):
    """src: the delivered M01.DBF (its header is kept); rows: (deleted,
    {field: value}) after the reserved record; nr1/nr2: the counters."""
    head = open(src, "rb").read()
    hlen, reclen = struct.unpack_from("<HH", head, 8)
    fields, pos = [], 32
    while head[pos] != 0x0D:
        fields.append((head[pos:pos + 11].split(b"\0")[0].decode(), chr(head[pos + 11]),
                       head[pos + 16]))
        pos += 32

    def rec(deleted, vals):
        out = bytearray(b"*" if deleted else b" ")
        for name, typ, w in fields:
            b = str(vals.get(name, "")).encode("cp437")[:w]
            out += b.rjust(w) if typ == "N" else b.ljust(w)
        return bytes(out.ljust(reclen, b" "))

    body = [rec(False, dict(IDNR="000000", NAME1="KONTAKTWART"))]
    body += [rec(d, vals) for d, vals in rows]
    h = bytearray(head[:hlen])
    struct.pack_into("<I", h, 4, len(body))
    h[29] = 0x01  # code page 437
    open(dst, "wb").write(bytes(h) + b"".join(body) + b"\x1a")
    p = bytearray(open(param, "rb").read())
    ph = struct.unpack_from("<H", p, 8)[0]
    p[ph + 1:ph + 13] = b"%6d%6d" % (nr1, nr2)
    open(param, "wb").write(p)
