#!/bin/bash
# gen-ca.sh DIR: a throw-away certificate authority and a server certificate for 127.0.0.1 and
# localhost in DIR (ca.crt, ca.key, server.crt, server.key), plus an unrelated CA (other-ca.crt)
# for refusal tests. Does nothing when DIR already holds them.
set -euo pipefail
dir=${1:?output dir}
mkdir -p "$dir"
cd "$dir"
[ -f server.crt ] && [ -f other-ca.crt ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 -subj "/CN=Lumenvia test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 30 -extfile server.ext 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.crt -days 30 -subj "/CN=Unrelated CA" \
  -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null
chmod 644 server.key
rm -f server.csr server.ext
