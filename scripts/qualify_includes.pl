#!/usr/bin/env perl
# Writes every include of one of our own headers with the header's folder:
#   #include "AtExchange.h"  ->  #include "exchange/core/AtExchange.h"
# over the sources, tests, benchmarks and fuzz targets, and sorts each block
# of our own includes again (a source's own header stays first; a header
# named twice in a block is named once). A header is
# found by its file name, which is unique in the tree; a name that two
# headers share stops the script with a message. Includes that already name
# a header by its path are left as they are, so the script can run again at
# any time (after a merge, say) and changes only what is new.
#
#   scripts/qualify_includes.pl [--check]
# --check changes nothing and exits 1 when a file would change.
use strict;
use warnings;
use File::Basename qw(basename dirname);
use File::Find;
use FindBin;

my $root = "$FindBin::Bin/..";
chdir $root or die "cannot enter $root: $!\n";
my $checkOnly = @ARGV && $ARGV[0] eq '--check';

my @top = grep { -d } qw(platform Pellam widgets exchange urc commands terminal messaging tools app tests bench);
my (@files, %byName);
find({ no_chdir => 1, wanted => sub {
    return unless -f && /\.(h|cpp)$/;
    (my $p = $File::Find::name) =~ s{^\./}{};
    push @files, $p;
    push @{ $byName{ basename($p) } }, $p if $p =~ /\.h$/;
} }, @top);
@files = sort @files;

my @shared = grep { @{ $byName{$_} } > 1 } sort keys %byName;
die "Headers that share a name (rename one): " . join(', ', map { "@{ $byName{$_} }" } @shared) . "\n" if @shared;

my $include = qr/^(\s*#\s*include\s*")([^"]+)(".*)$/;

# The path by which `$file` is to include `$name`, or undef when it is not
# one of our headers (a system or generated header).
sub Qualified {
    my ($file, $name) = @_;
    return $name if -f $name && exists $byName{ basename($name) } && grep { $_ eq $name } @{ $byName{ basename($name) } };
    my $next = dirname($file) . "/$name";
    if (-f $next) {
        1 while $next =~ s{(^|/)[^/]+/\.\./}{$1};
        $next =~ s{/\./}{/}g;
        return $next;
    }
    my $hits = $byName{ basename($name) };
    return $hits ? $hits->[0] : undef;
}

my $changed = 0;
for my $file (@files) {
    open my $in, '<', $file or die "$file: $!\n";
    my @lines = <$in>;
    close $in;
    my @out = @lines;
    my $stem = basename($file) =~ s/\.[^.]+$//r;
    for my $i (0 .. $#out) {
        next unless $out[$i] =~ $include;
        my $path = Qualified($file, $2);
        $out[$i] = "$1$path$3\n" if defined $path && $path ne $2;
    }
    # Blocks of consecutive quoted includes, sorted as the formatter sorts
    # them: the source's own header first, the others by their text.
    my $i = 0;
    while ($i <= $#out) {
        if ($out[$i] !~ /^#include "/) { $i++; next; }
        my $j = $i;
        $j++ while $j + 1 <= $#out && $out[$j + 1] =~ /^#include "/;
        my @block = @out[$i .. $j];
        my @own = grep { /^#include "(?:[^"]*\/)?\Q$stem\E\.h"/ } @block;
        my %seen;
        my @rest = grep { !$seen{$_}++ } sort grep { !/^#include "(?:[^"]*\/)?\Q$stem\E\.h"/ } @block;
        splice @out, $i, $j - $i + 1, (@own, @rest);
        $i += @own + @rest;
    }
    next if join('', @out) eq join('', @lines);
    $changed++;
    if ($checkOnly) {
        print "$file: includes to qualify\n";
        next;
    }
    open my $fh, '>', $file or die "$file: $!\n";
    print $fh @out;
    close $fh;
}
print "$changed file(s) " . ($checkOnly ? "to change" : "changed") . "\n";
exit($checkOnly && $changed ? 1 : 0);
