#!/bin/bash
# Runs the test company directory on ldap://127.0.0.1:3890 until interrupted:
# a private slapd with its own configuration and database in a temporary
# folder, loaded with resources/directory/test-directory.ldif. It never touches
# the system's slapd configuration or service. Anonymous reads only.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-3890}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumadesk-directory-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/db"
{
    for schema in core cosine inetorgperson; do
        echo "include /etc/ldap/schema/$schema.schema"
    done
    echo "modulepath /usr/lib/ldap"
    echo "moduleload back_mdb"
    echo "pidfile \"$work/slapd.pid\""
    echo "access to attrs=userPassword by anonymous auth by * none"
    echo "access to * by * read"
    echo "database mdb"
    echo "maxsize 104857600"
    echo "suffix \"dc=example,dc=com\""
    echo "directory \"$work/db\""
} >"$work/slapd.conf"

{
    printf 'dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n'
    cat "$here/resources/directory/test-directory.ldif"
} >"$work/data.ldif"

/usr/sbin/slapadd -f "$work/slapd.conf" -l "$work/data.ldif" -q
echo "Test directory on ldap://127.0.0.1:$port (Ctrl-C stops it)"
/usr/sbin/slapd -f "$work/slapd.conf" -h "ldap://127.0.0.1:$port/" -d 0
