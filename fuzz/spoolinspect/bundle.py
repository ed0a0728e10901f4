#!/usr/bin/python3
"""Bundles a spool set into one fuzz input of fuzz_spoolinspect.

The job file first, then the font list and every file of the page folder,
each as a u8 name length, the name (relative to the job file's folder, parts
joined with '/'), a u32 little-endian length and the bytes.

usage: bundle.py JOBFILE.SPL OUTPUT
"""
import os
import struct
import sys


def entry(name, data):
    raw = name.encode()
    return bytes([len(raw)]) + raw + struct.pack('<I', len(data)) + data


def main():
    job, out = sys.argv[1], sys.argv[2]
    folder, name = os.path.split(job)
    stem = name[:-4]
    parts = [entry(name, open(job, 'rb').read())]
    fon = os.path.join(folder, stem + '.FON')
    if os.path.exists(fon):
        parts.append(entry(stem + '.FON', open(fon, 'rb').read()))
    pages = os.path.join(folder, stem)
    for f in sorted(os.listdir(pages)):
        parts.append(entry(stem + '/' + f, open(os.path.join(pages, f), 'rb').read()))
    open(out, 'wb').write(b''.join(parts))


if __name__ == '__main__':
    main()
