#!/usr/bin/env python3
"""Runs a table of good and bad command lines of intro, intro-record,
intro-serve and intro-crunch from two build trees and compares their
standard output, standard error and exit status byte for byte: a change to
the option tables or their parsing keeps every --help, --version and error
line unless it means to change one. None of the lines plays or writes
anything (no display is given; the files named do not exist).

usage: bench/faces-check.py BUILD OTHER_BUILD   (exit 0 same, 1 changed)
"""
import os
import shlex
import subprocess
import sys
import tempfile

NEW, OLD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="faces-check-")
progs = {'intro':'platform/desktop/intro','intro-record':'platform/headless/intro-record','intro-serve':'platform/serve/intro-serve','intro-crunch':'tools/intro-crunch'}
cases = {
'intro': ["--help","-h","--version","--bogus","foo","-","--fit","--fit=","--fit=bad","--fit bad","--fullscreen=1","--vsync maybe","--seed","--seed x","--seed=-1","--seed 18446744073709551616","--terminal=bad","--terminal=","--bps 299","--bps 1000000001","--bps x","--bps=","--end-screen up","--window-id 0","--window-id 0x20000000","-window-id","--root --window-id 5","--terminal --root","--door --window-id 3","-root=1","--help=1","--seed=1 --help","--help --bogus","--door32","--bps 9600 --help","--seed 0x --help", "--version --fit", "--window-id=abc"],
'intro-record': ["--help","-h","--version","--bogus","foo","--seed","--seed x","--seed=3","--escape-at","--escape-at x","--escape-at -1","--escape-at 4294967296","--frames 0","--png","--png ''","--png a.png","--at 3","--png a.png --at 0","--scale 13 --help","--scale 0 --png a.png --at 1 --frames 2","--scale 13 --png a.png --at 1 --frames 2","--aspect","--end-seconds 5","--end-seconds 601 --video a.mp4 --frames 1","--video a.avi --frames 1","--raw r","--font-sheet ''","--at 1 --png x.png --escape-at 1 --scale 99999999999","--help --bogus","--end-seconds x"],
'intro-serve': ["--help","-h","--version","--bogus","foo","--listen","--listen ''","--listen 1.2.3.4","--listen 1.2.3.4:70000","--listen 1.2.3.4:x","--mode","--mode bad","--max-callers","--max-callers 0","--max-callers 10001","--max-callers -1","--max-callers x","--max-per-address 0","--longest-stay 86401","--idle-cutoff 0","--inetd=1","--help=1","--max-callers 5 --bogus"],
'intro-crunch': ["--help","-h","--version","--bogus","a.ans","a.ans b.txt","a.ans b.ans c.ans","--title","--date 1996 a.ans b.ans","--date 1996010x a b","--opening-attribute 1FF a b","--opening-attribute none","--trailing-new-lines 65536 a.ans b.crunched","--trailing-new-lines -1 a b","--trailing-new-lines x a b","--title '10 €' a.ans b.ans","--group gggggggggggggggggggggg a.ans b.ans","- x.ans","-x a.ans","--","--help a b c"],
}
bad=0; n=0
for prog, lines in cases.items():
    for line in lines:
        args = shlex.split(line)
        out=[]
        for root in (NEW, OLD):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW")}
            r = subprocess.run([os.path.join(root, progs[prog])]+args, capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=20, cwd=work)
            out.append((r.returncode, r.stdout, r.stderr))
        n+=1
        if out[0]!=out[1]:
            bad+=1
            print("DIFF", prog, line)
            for k,name in enumerate(['status','stdout','stderr']):
                if out[0][k]!=out[1][k]:
                    print('  new', name, repr(out[0][k])[:600]); print('  old', name, repr(out[1][k])[:600])
print(n, "command lines,", bad, "differ")
sys.exit(1 if bad else 0)
