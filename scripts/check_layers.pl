#!/usr/bin/env perl
# The layer check (./test.sh runs it): every include of one of our headers
# names the header with its folder, and reaches only a folder that lies below
# the includer's own, or its own.
#
# The layers, lowest first (docs/ARCHITECTURE.md says why):
#   platform  Pellam  widgets  exchange  urc  commands  terminal  messaging  tools  app
# A folder's core/ is Qt-free protocol and logic; the folder itself holds
# its Qt widgets and dialogs. platform and Pellam count as core, widgets as
# widgets. A file may include
#   - from its own folder, and from any folder of a lower layer;
#   - but a core file never a widget file (core stays Qt-free).
# The fuzz targets (tests/fuzz) include core files and their own support
# only; the other tests and the benchmarks may include anything.
#
#   scripts/check_layers.pl     exit 0 when every include keeps the rule;
#                               else one line per fault (file:line) and exit 1
use strict;
use warnings;
use File::Basename qw(basename dirname);
use File::Find;
use FindBin;

my $root = "$FindBin::Bin/..";
chdir $root or die "cannot enter $root: $!\n";

my @layers = qw(platform Pellam widgets exchange urc commands terminal messaging tools app);
my %rank;
@rank{@layers} = 0 .. $#layers;
# (layer, kind) of a file; kind is 'core' or 'ui'; undef for tests/bench.
sub Place {
    my ($p) = @_;
    return ('platform', 'core') if $p =~ m{^platform/};
    return ('Pellam', 'core') if $p =~ m{^Pellam/};
    return ('widgets', 'ui') if $p =~ m{^widgets/};
    return ($1, 'core') if $p =~ m{^([^/]+)/core/[^/]+$} && exists $rank{$1};
    return ($1, 'ui') if $p =~ m{^([^/]+)/[^/]+$} && exists $rank{$1};
    return;
}

my @top = grep { -d } (@layers, 'tests', 'bench');
my (@files, %byName);
find({ no_chdir => 1, wanted => sub {
    return unless -f && /\.(h|cpp)$/;
    (my $p = $File::Find::name) =~ s{^\./}{};
    push @files, $p;
    push @{ $byName{ basename($p) } }, $p if $p =~ /\.h$/;
} }, @top);

my @faults;
for my $file (sort @files) {
    my ($layer, $kind) = Place($file);
    my $fuzz = $file =~ m{^tests/fuzz/};
    if (!defined $layer && !$fuzz && $file !~ m{^(tests|bench)/}) {
        push @faults, "$file:1: lies in no layer (add its folder to the layer list)";
        next;
    }
    open my $in, '<', $file or die "$file: $!\n";
    while (my $line = <$in>) {
        next unless $line =~ /^\s*#\s*include\s*"([^"]+)"/;
        my $name = $1;
        my $at = "$file:$.";
        if (!-f $name || !grep { $_ eq $name } @{ $byName{ basename($name) } // [] }) {
            push @faults, "$at: \"$name\" is to be included with its folder (scripts/qualify_includes.pl)"
                if $byName{ basename($name) };
            next;
        }
        next if !defined $layer && !$fuzz;  # tests and benchmarks
        next if $fuzz && $name =~ m{^tests/fuzz/}; # the fuzz targets' own support
        my ($toLayer, $toKind) = Place($name);
        if (!defined $toLayer) {
            push @faults, "$at: includes \"$name\", which belongs to the tests or benchmarks";
            next;
        }
        if ($fuzz) {
            push @faults, "$at: a fuzz target includes \"$name\", which is not Qt-free core"
                if $toKind ne 'core';
            next;
        }
        my $folder = dirname($file);
        if ($rank{$toLayer} > $rank{$layer}) {
            push @faults, "$at: $folder (layer $layer) includes \"$name\" of layer $toLayer, which is above it";
        } elsif ($kind eq 'core' && $toKind ne 'core') {
            push @faults, "$at: $folder is Qt-free and includes \"$name\", a widget file";
        }
    }
    close $in;
}

if (@faults) {
    print STDERR "$_\n" for @faults;
    print STDERR "Layer check failed: " . scalar(@faults) . " include(s) break the layer order "
      . "(@layers; see docs/ARCHITECTURE.md).\n";
    exit 1;
}
print "Layer check passed: " . scalar(@files) . " files include only their own folder and the layers below it.\n";
exit 0;
