#!/bin/sh
# A self-signed leaf certificate for the fake service's host names. The test
# build of the program trusts exactly this certificate for these names.
set -eu
dir=$1
[ -s "$dir/cert.pem" ] && [ -s "$dir/key.pem" ] && exit 0
mkdir -p "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" -subj "/CN=service.localhost" \
  -addext "subjectAltName=DNS:service.localhost,DNS:secondary.localhost,DNS:sub.service.localhost,DNS:other.localhost" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "extendedKeyUsage=serverAuth" 2>/dev/null
