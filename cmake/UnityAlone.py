# Lists the source files a unity build must compile on their own: files
# whose file-local names (anonymous namespace or static) also occur in
# another file of the same kind, and files that include the GLib headers,
# whose field names clash with Qt's keyword macros.  A rough scan that errs
# on the side of listing a file.  Prints absolute paths separated by ';'.
import re,sys,os,collections
root=sys.argv[1]
files=[]
headers=[]
for d in ('src','tests'):
    for dp,_,fs in os.walk(os.path.join(root,d)):
        for f in fs:
            if f.endswith('.cpp'): files.append(os.path.relpath(os.path.join(dp,f),root))
            if f.endswith('.h'): headers.append(os.path.join(dp,f))
names=collections.defaultdict(set)
# Names a header declares at namespace level: a file-local name equal to one
# of them clashes with any file of the batch that includes that header.
header_names=set()
decl=re.compile(r'^(?:static\s+|inline\s+)?(?:constexpr\s+|const\s+|thread_local\s+)*[\w:<>,\*&\s]+?[\s\*&](\w+)\s*(?:\(|=|\{|\[|;)')
cls=re.compile(r'^(?:struct|class|enum(?:\s+class)?|using)\s+(\w+)')
for f in files:
    depth=0; anon_depth=None
    try: lines=open(os.path.join(root,f),errors='replace').read().split('\n')
    except: continue
    if any(re.match(r'#include\s*<(libsecret|glib)',l) for l in lines):
        names['<glib>'].add(f)
    for l in lines:
        s=l.strip()
        if anon_depth is None and re.match(r'^namespace\s*\{',s):
            anon_depth=depth
        # top-level lines of an anonymous namespace (no indent) or file-scope statics
        if (anon_depth is not None and not l.startswith((' ','\t','}','#','/')) ) or l.startswith('static '):
            m=cls.match(l) or decl.match(l)
            if m and m.group(1) not in ('namespace','return','operator','if','for','while'):
                names[m.group(1)].add(f)
        depth+=l.count('{')-l.count('}')
        if anon_depth is not None and depth<=anon_depth and '}' in l: anon_depth=None
for h in headers:
    for l in open(h,errors='replace'):
        if l.startswith((' ','\t','}','#','/')): continue
        m=cls.match(l) or decl.match(l)
        if m: header_names.add(m.group(1))
alone=set()
for n,fs in names.items():
    if n in header_names: alone|=fs
for n,fs in sorted(names.items()):
    if len(fs)>1:
        byt=collections.defaultdict(list)
        for f in sorted(fs):
            key='tests' if f.startswith('tests/') else 'src'
            byt[key].append(f)
        for k,v in byt.items():
            if len(v)>1:
                for f in v[1:]: alone.add(f)
alone|=names.get('<glib>',set())
print(';'.join(os.path.join(root,f) for f in sorted(alone)))
