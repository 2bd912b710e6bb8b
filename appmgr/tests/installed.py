#!/usr/bin/env python3
"""The flash image an add-in file becomes on the device, built from the file
alone: bytes 0-1 FFFF, bytes 254-255 the CRC-16/CCITT-FALSE of the body (low
byte first), the sub mode given, the rest as in the file, padded with FF to
whole 64 KB banks. Usage: installed.py FILE SUBMODE|- OUT"""
import binascii
import sys

data = bytearray(open(sys.argv[1], "rb").read())
crc = binascii.crc_hqx(bytes(data[256:]), 0xFFFF)
data[0:2] = b"\xff\xff"
data[254] = crc & 0xFF
data[255] = crc >> 8
if sys.argv[2] != "-":
    data[18] = int(sys.argv[2])
banks = (len(data) + 0xFFFF) // 0x10000
data += b"\xff" * (banks * 0x10000 - len(data))
open(sys.argv[3], "wb").write(data)
