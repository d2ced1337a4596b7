#!/usr/bin/python3
"""Writes pdu_vectors.tsv beside this script: SMS PDUs built by an independent
codec, with the fields a decoder has to find in them.

The PDUs come from python3-gammu (Debian package python3-gammu), the
data coding classes from libosmogsm (Debian package libosmocore-dev); the
tests read only the table, so neither is needed to run them. Run it with
the system Python, where the Debian packages live:

    /usr/bin/python3 tests/messaging/vectors/gen_pdu_vectors.py

What the references cannot give is made here from the standards and noted:
- gammu's Python binding drops the time zone, so the zone octet of each time
  stamp is written here (TS 23.040: quarter hours as two swapped semi-octets,
  bit 3 of the octet the sign) and its value is the expected one.
- gammu writes a relative validity period only; the other formats (none,
  absolute, enhanced) are patched into its SUBMIT PDUs here.
- gammu writes "~" into UCS2 text as 0x0001, so UCS2 texts have none.
- gammu reads years from 90 on in another century, so years stay below 80.
- gammu cannot give the message-waiting coding groups; every data coding
  scheme value is patched into PDUs of the matching alphabet, and the class
  comes from libosmogsm's gsm338_get_sms_alphabet. That library still reads
  the automatic-deletion group (0x40-0x7F) as reserved; TS 23.038 gives it
  the layout of the general group, which is used here.
- gammu packs 7-bit text after a header of two elements with the wrong fill
  bits, so such headers come with UCS2 and 8-bit data only.
- gammu's own decoder leaves one stray character behind the text for each
  extension character in it, and mangles alphanumeric senders with characters outside
  letters and digits; samples are checked against its decoder without those, and senders are letters, digits and blanks only.

Columns (tab-separated, "-" for nothing):
  pdu kind smsc address_hex toa pid dcs alphabet mr vpf vp date time zone udl
  udh text8_hex text16_hex encoded
kind is D (SMS-DELIVER) or S (SMS-SUBMIT); address and text8 are the 8-bit
texts (Latin-1, the euro as A4) as hex; text16 is UTF-16 as hex; udh is a
comma list of type:reference:total:sequence:store:count:port; encoded is
the SMS-SUBMIT the encoder must write for this address and text (its
7-bit fill bits aside), when the encoder can write it.
"""

import binascii
import ctypes
import datetime
import os
import random
import sys

import gammu

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pdu_vectors.tsv")
rnd = random.Random(16)

# --- the 7-bit alphabet, from TS 23.038 ---------------------------------------

GSM = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
       "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
assert len(GSM) == 128
EXT = "\f^{}\\[~]|€"
MAIN_CHARS = [c for c in GSM if c != "\x1b"]


def septets(text):
    return sum(2 if c in EXT else 1 for c in text)


def latin_of_gsm(text):
    """The 8-bit text a decoder shows for a 7-bit text."""
    out = bytearray()
    for c in text:
        if c == "€":
            out.append(0xA4)
        elif c == "¤":
            out.append(ord("$"))
        elif ord(c) <= 0xFF:
            out.append(ord(c))
        else:
            out.append(ord("?"))
    return bytes(out)


def latin_of_ucs2(text):
    """The 8-bit text a decoder shows for a UCS2 text."""
    out = bytearray()
    for unit in utf16_units(text):
        if unit in (0x20AC, 0xAC):
            out.append(0xA4)
        elif unit <= 0xFF:
            out.append(unit)
    return bytes(out)


def utf16_units(text):
    b = text.encode("utf-16-be")
    return [b[i] << 8 | b[i + 1] for i in range(0, len(b), 2)]


def utf16_hex(text):
    return text.encode("utf-16-be").hex().upper()


# --- the references --------------------------------------------------------------

osmo = ctypes.CDLL("libosmogsm.so.18")
osmo.gsm338_get_sms_alphabet.restype = ctypes.c_int


def dcs_alphabet(dcs):
    """Expected alphabet (0 7-bit, 1 8-bit or compressed, 2 UCS2)."""
    probe = dcs & ~0x40 if 0x40 <= dcs <= 0x7F else dcs
    if probe < 0x40 and probe & 0x20:
        return 1  # compressed: shown as hex
    a = osmo.gsm338_get_sms_alphabet(probe)
    return {1: 0, 3: 1, 2: 2, 0: 0}[a]


def base_sms(**kw):
    d = {
        "SMSC": {"Location": 0, "Name": "", "Format": "Text", "Validity": "NA", "Number": "", "DefaultNumber": ""},
        "UDH": {"Type": "NoUDH", "Text": b"", "ID8bit": 0, "ID16bit": 0, "PartNumber": -1, "AllParts": 0},
        "Folder": 1, "InboxFolder": 0, "Memory": "", "Location": 0, "Name": "", "Number": "", "Text": "",
        "Type": "Submit", "Coding": "Default_No_Compression",
        "DateTime": datetime.datetime(2021, 3, 12, 13, 45, 20),
        "SMSCDateTime": datetime.datetime(2021, 3, 12, 13, 45, 20),
        "DeliveryStatus": 0, "ReplyViaSameSMSC": 0, "State": "UnSent", "Class": -1,
        "MessageReference": 0, "ReplaceMessage": 0, "RejectDuplicates": 0,
    }
    d.update(kw)
    return d


CODING = {0: "Default_No_Compression", 1: "8bit", 2: "Unicode_No_Compression"}


def swap_bcd(n):
    return ((n % 10) << 4) | (n // 10)


def zone_octet(quarters):
    q = abs(quarters)
    return swap_bcd(q) | (0x08 if quarters < 0 else 0)


def random_stamp_octets():
    return bytes(swap_bcd(v) for v in (rnd.randrange(100), rnd.randint(1, 12), rnd.randint(1, 28),
                                       rnd.randrange(24), rnd.randrange(60), rnd.randrange(60))) + \
        bytes([zone_octet(rnd.choice(ZONES))])


ZONES = [0, 4, 8, -4, 22, 23, -14, -20, 48, 52, -44, 39, 1, -1, 55, -48]

# --- one sample --------------------------------------------------------------------


class Sample:
    pass


def split_tpdu(kind, tp):
    """Fields of gammu's TPDU (its layout: relative validity for SUBMIT)."""
    f = {"fo": tp[0]}
    i = 1
    if kind == "S":
        f["mr"] = tp[i]
        i += 1
    alen = tp[i]
    f["addr"] = tp[i:i + 2 + (alen + 1) // 2]
    i += len(f["addr"])
    f["pid"], f["dcs"] = tp[i], tp[i + 1]
    i += 2
    if kind == "D":
        f["scts"] = tp[i:i + 7]
        i += 7
    else:
        f["vp"] = tp[i:i + 1]
        i += 1
    f["udl"] = tp[i]
    f["ud"] = tp[i + 1:]
    return f


def build(kind, number, text, alphabet, udh=b"", udh_elements=(), smsc="", with_smsc=True,
          dcs=None, pid=0, mr=0, vp_mode="relative"):
    coding = CODING[alphabet]
    dt = datetime.datetime(2000 + rnd.randrange(80), rnd.randint(1, 12), rnd.randint(1, 28),
                           rnd.randrange(24), rnd.randrange(60), rnd.randrange(60))
    sms = base_sms(Number=number, Text=text, Coding=coding, Type="Deliver" if kind == "D" else "Submit",
                   DateTime=dt, MessageReference=mr)
    sms["SMSC"] = dict(sms["SMSC"], Number=smsc)
    if udh:
        sms["UDH"] = dict(sms["UDH"], Type="UserUDH", Text=udh)
    raw = gammu.EncodePDU(sms, Layout="Deliver" if kind == "D" else "Submit")

    # gammu reads back what it wrote (its known quirk aside).
    back = gammu.DecodePDU(raw, SMSC=True)
    got = back["Text"]
    if alphabet == 0:
        # gammu reads as many characters as there are septets, so each
        # extension character leaves one stray character behind the text.
        assert len(got) - len(text) <= sum(c in EXT for c in text), (number, text, got)
        got = got[:len(text)]
    assert got == text, (number, text, got)
    assert back["Number"] == number, (number, back["Number"])

    smsc_len = raw[0]
    f = split_tpdu(kind, raw[1 + smsc_len:])
    s = Sample()
    s.kind = kind
    s.smsc_field = raw[:1 + smsc_len] if with_smsc else b"\x00"
    s.smsc = (smsc.lstrip("+") if with_smsc else "0")
    s.address = number
    s.toa = f["addr"][1]
    s.pid = pid
    s.dcs = f["dcs"] if dcs is None else dcs
    s.alphabet = alphabet
    s.mr = mr if kind == "S" else None
    s.udl = f["udl"]
    s.ud = f["ud"]
    s.udh_elements = list(udh_elements)
    s.fo = f["fo"]
    s.addr_field = f["addr"]
    s.vpf = s.vp = None
    s.date = s.time = None
    s.zone = None
    if kind == "D":
        assert back["DateTime"] == dt
        s.date = "%02d-%02d-20%02d" % (dt.day, dt.month, dt.year % 100)
        s.time = "%02d:%02d:%02d" % (dt.hour, dt.minute, dt.second)
        s.zone = rnd.choice(ZONES)
        s.scts = f["scts"][:6] + bytes([zone_octet(s.zone)])
    else:
        set_validity(s, vp_mode, f["vp"])
    if alphabet == 0:
        s.text8, s.text16 = latin_of_gsm(text), utf16_hex(text)
    elif alphabet == 2:
        s.text8, s.text16 = latin_of_ucs2(text), utf16_hex(text)
    else:
        s.text8, s.text16 = None, ""
    s.encoded = encoder_expectation(s, text, udh)
    return s


def set_validity(s, mode, gammu_vp):
    fo = s.fo & ~0x18
    if mode == "relative":
        s.vpf, s.vp = 2, bytes([rnd.randrange(256)])
    elif mode == "none":
        s.vpf, s.vp = 0, b""
    elif mode == "absolute":
        s.vpf, s.vp = 3, random_stamp_octets()
    else:  # enhanced: relative, seconds or hh:mm:ss
        kind = rnd.choice([1, 2, 3])
        body = {1: bytes([rnd.randrange(256)]), 2: bytes([rnd.randrange(256)]),
                3: bytes(swap_bcd(v) for v in (rnd.randrange(24), rnd.randrange(60), rnd.randrange(60)))}[kind]
        s.vpf, s.vp = 1, (bytes([kind | rnd.choice([0, 0x40])]) + body).ljust(7, b"\x00")
    s.fo = fo | s.vpf << 3


def encoder_expectation(s, text, udh):
    """The SMS-SUBMIT our encoder must write for this address and text."""
    if udh or s.address == "" or not s.address.lstrip("+").isdigit():
        return None
    if s.alphabet == 1 or s.dcs not in (0x00, 0x08):
        return None
    if s.alphabet == 0:
        if any(c in "ΔΦΓΛΩΠΨΣΘΞ¤" for c in text):
            return None  # no 8-bit form to give the encoder
        if septets(text) % 8 == 0 and text.endswith("\r"):
            return None  # the encoder doubles that CR, as the 7-bit alphabet asks
    ud = s.ud
    return ("001100" + s.addr_field.hex() + "00" + "%02X" % s.dcs + "BE" + "%02X" % s.udl + ud.hex()).upper()


def pdu_of(s):
    tp = bytearray([s.fo])
    if s.kind == "S":
        tp.append(s.mr)
    tp += s.addr_field
    tp += bytes([s.pid, s.dcs])
    tp += s.scts if s.kind == "D" else s.vp
    tp.append(s.udl)
    tp += s.ud
    return (bytes(s.smsc_field) + bytes(tp)).hex().upper()


def row(s):
    def opt(v, fmt="%d"):
        return "-" if v is None else fmt % v
    udh = ",".join(":".join(str(x) for x in e) for e in s.udh_elements) or "-"
    cols = [pdu_of(s), s.kind, s.smsc or "-", s.address.encode("latin-1").hex().upper() or "-",
            "%02X" % s.toa, "%02X" % s.pid, "%02X" % s.dcs, str(s.alphabet), opt(s.mr), opt(s.vpf),
            (s.vp.hex().upper() or "-") if s.vp is not None else "-",
            s.date or "-", s.time or "-", opt(s.zone), str(s.udl), udh,
            (s.text8.hex().upper() if s.text8 is not None else s.ud.hex().upper()) or "-",
            s.text16 or "-", s.encoded or "-"]
    return "\t".join(cols)


# --- what to send --------------------------------------------------------------------

def random_number():
    r = rnd.random()
    if r < 0.5:
        return "+" + str(rnd.randint(1, 9)) + "".join(rnd.choice("0123456789") for _ in range(rnd.randint(3, 14)))
    if r < 0.8:
        return str(rnd.randint(1, 9)) + "".join(rnd.choice("0123456789") for _ in range(rnd.randint(2, 12)))
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
    name = rnd.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + "".join(rnd.choice(letters) for _ in range(rnd.randint(0, 10)))
    return name.rstrip() or "X"


def random_smsc():
    return rnd.choice(["", "+4917000", "+447785016005", "+79037011111", "+33609001390", "+1206313004", "+491710760000"])


def random_gsm_text(max_septets):
    n = rnd.choice([0, 1, 2, 6, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 63, 64, 100, 152, 153, 159, 160])
    n = min(n, max_septets)
    out = []
    while septets("".join(out)) < n:
        c = rnd.choice(EXT) if rnd.random() < 0.08 else rnd.choice(MAIN_CHARS)
        if septets("".join(out) + c) > n:
            c = rnd.choice(MAIN_CHARS)
        out.append(c)
    text = "".join(out)
    r = rnd.random()
    if text and r < 0.15:
        text = text[:-1] + "@"  # a last "@" must survive
    elif text and r < 0.2:
        text = text[:-1] + "\r"
    return text


# Without "~": gammu writes it into UCS2 as 0x0001 (and reads it back).
UCS2_POOL = ("Hi! Привет мир 你好世界 مرحبا שלום Γειά σου €¬¤éü 😀🚀👍🏽 ñ\r\n" +
             "".join(chr(c) for c in range(0x20, 0x7E)))


def random_ucs2_text(max_units):
    n = rnd.choice([0, 1, 2, 5, 20, 35, 69, 70])
    text = ""
    while True:
        c = rnd.choice(UCS2_POOL)
        if len(utf16_units(text + c)) > min(n, max_units):
            break
        text += c
    return text


def random_udh(alphabet):
    """A user data header and the elements a decoder must record."""
    # gammu packs 7-bit text after a header of two elements with the wrong
    # fill, so those go with the other alphabets only.
    kind = rnd.choice(["concat8", "concat16", "port", "mwi", "unknown"] + (["two"] if alphabet else []))
    ref8, ref16, total = rnd.randrange(256), rnd.randrange(65536), rnd.randint(1, 9)
    seq = rnd.randint(1, total)
    ports = [(0x1581, 2), (0x1582, 3), (0x1583, 4), (0x158A, 5), (0x23F4, 6), (0x23F5, 7), (0x23F6, 8),
             (0x23F7, 9), (0x0B84, 13), (0x1234, 15)]
    concat8 = (bytes([0, 3, ref8, total, seq]), (1, ref8, total, seq, 0, 0, 0))
    concat16 = (bytes([8, 4, ref16 >> 8, ref16 & 0xFF, total, seq]), (1, ref16, total, seq, 0, 0, 0))
    port, ptype = rnd.choice(ports)
    portie = (bytes([5, 4, port >> 8, port & 0xFF, 0, 0]), (ptype, 0, 0, 0, 0, 0, port))
    mtype, store, count = rnd.randrange(4), rnd.choice([0, 1]), rnd.randrange(256)
    mwi = (bytes([1, 2, mtype | store << 7, count]), ([10, 11, 12, 15][mtype], 0, 0, 0, store, count, 0))
    unknown = (bytes([0x24, 1, 0x55]), (15, 0, 0, 0, 0, 0, 0))
    ies = {"concat8": [concat8], "concat16": [concat16], "port": [portie], "mwi": [mwi],
           "unknown": [unknown], "two": [concat8, portie]}[kind]
    body = b"".join(ie for ie, _ in ies)
    return bytes([len(body)]) + body, [e for _, e in ies]


def header_septets(udh):
    return (len(udh) * 8 + 6) // 7 if udh else 0


def random_sample(kind, alphabet, with_udh, vp_mode="relative"):
    number = random_number()
    udh, elements = random_udh(alphabet) if with_udh else (b"", [])
    smsc = random_smsc()
    if alphabet == 0:
        text = random_gsm_text(160 - header_septets(udh))
        # A text that ends with two CRs one septet past an octet boundary reads
        # as a doubled CR; senders never make one of their own.
        while text.endswith("\r\r") and (header_septets(udh) + septets(text)) % 8 == 1:
            text = random_gsm_text(160 - header_septets(udh))
    elif alphabet == 2:
        text = random_ucs2_text((140 - len(udh)) // 2)
    else:
        text = bytes(rnd.randrange(256) for _ in range(rnd.choice([0, 1, 10, 60, 140 - len(udh)])))
    return build(kind, number, text, alphabet, udh, elements, smsc, with_smsc=rnd.random() < 0.7,
                 pid=rnd.choice([0, 0, 0, 0x40, 0x41, 0x7F]), mr=rnd.randrange(256), vp_mode=vp_mode)


def dcs_sample(dcs):
    alphabet = dcs_alphabet(dcs)
    if alphabet == 0:
        text = random_gsm_text(160)
    elif alphabet == 2:
        text = random_ucs2_text(70)
    else:
        text = bytes(rnd.randrange(256) for _ in range(rnd.randint(0, 40)))
    s = build("D", random_number(), text, alphabet, smsc=random_smsc(), dcs=dcs)
    if alphabet == 1:
        s.text8, s.text16 = None, ""
    return s


def main():
    samples = []
    for kind in ("D", "S"):
        for alphabet, count in ((0, 140 if kind == "D" else 150), (2, 50 if kind == "D" else 40), (1, 25)):
            for i in range(count):
                vp_mode = ["relative", "none", "absolute", "enhanced"][i % 4]
                samples.append(random_sample(kind, alphabet, with_udh=i % 3 == 0, vp_mode=vp_mode))
    for dcs in range(256):
        samples.append(dcs_sample(dcs))
    with open(OUT, "w", encoding="ascii", newline="\n") as f:
        f.write("# Made by gen_pdu_vectors.py; see there for the columns.\n")
        for s in samples:
            f.write(row(s) + "\n")
    print("%d vectors written to %s" % (len(samples), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
