#!/usr/bin/env python3
# Puts the page together as one file: shell.html without its comments and
# indentation, the page's own script (page_script.js) likewise, emscripten's
# runtime as it was minified, and the WebAssembly deflated and in base64,
# which the page inflates with the browser's DecompressionStream.
#
#   make_page.py SHELL PAGE_SCRIPT RUNTIME_JS WASM OUTPUT
import base64
import re
import sys
import zlib

WASM_MARK = '@WASM_DEFLATED_BASE64@'


def strip_html(text):
    text = re.sub(r'<!--.*?-->\n?', '', text, flags=re.S)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'\n[ \n]+', '\n', text)


# Only whole lines of comments go: a // after code could be inside a string
# or a regular expression.
def strip_script(text):
    text = re.sub(r'^[ ]*//.*\n', '', text, flags=re.M)
    return re.sub(r'\n[ \n]+', '\n', text).strip()


def main(shell_path, script_path, runtime_path, wasm_path, output_path):
    with open(shell_path, encoding='utf-8') as f:
        shell = strip_html(f.read())
    with open(script_path, encoding='utf-8') as f:
        script = strip_script(f.read())
    with open(runtime_path, encoding='utf-8') as f:
        runtime = f.read().strip()
    with open(wasm_path, 'rb') as f:
        deflated = zlib.compress(f.read(), 9)
    if shell.count('{{{ SCRIPT }}}') != 1 or script.count(WASM_MARK) != 1:
        sys.exit('make_page.py: the shell needs one {{{ SCRIPT }}} and the script one ' + WASM_MARK)
    script = script.replace(WASM_MARK, base64.b64encode(deflated).decode('ascii'))
    page = shell.replace('{{{ SCRIPT }}}', '<script>\n' + runtime + '\n' + script + '\n</script>')
    with open(output_path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(page)


if __name__ == '__main__':
    if len(sys.argv) != 6:
        sys.exit('usage: make_page.py SHELL PAGE_SCRIPT RUNTIME_JS WASM OUTPUT')
    main(*sys.argv[1:])
