#!/usr/bin/perl
# Writes a manual page from a program's own --help and --version, so that the
# page cannot say other than the program does.
#
# Usage: help_to_man.pl PROGRAM TEMPLATE DATE PAGE
#
# TEMPLATE is roff with the hand-written sections; these lines in it are
# replaced: @SYNOPSIS@ (one line per command), @COMMANDS@ (each command with
# its description and options, then the shared options and closing notes),
# and @VERSION@ / @DATE@ anywhere. The --help layout read:
#   "Usage:"                          dropped (the synopsis replaces it)
#   two spaces, then a command line   "prog cmd ARGS...   what it does"; the
#                                     description follows two or more spaces,
#                                     or one space after the last "NAME..."
#   four spaces, then "-"             an option: its name up to the description
#                                     column (the deepest indent in the text)
#   the description column            continues the line before
#   no indent, ending in ":"          a heading (shared options)
#   no indent                         a paragraph
# Any other line is an error, so a new layout in --help fails the build
# instead of vanishing from the page.
use strict;
use warnings;

die "usage: help_to_man.pl PROGRAM TEMPLATE DATE PAGE\n" unless @ARGV == 4;
my ($program, $template, $date, $page) = @ARGV;

sub output_of {
  open(my $pipe, '-|', @_) or die "help_to_man: cannot run @_: $!\n";
  local $/;
  my $text = <$pipe>;
  close($pipe) or die "help_to_man: '@_' failed\n";
  return $text;
}

# Plain text to roff: backslashes and hyphens escaped, no control lines.
sub roff {
  my ($text) = @_;
  $text =~ s/\\/\\e/g;
  $text =~ s/-/\\-/g;
  $text =~ s/^([.'])/\\&$1/;
  return $text;
}

my @help = split /\n/, output_of($program, '--help');
my ($version) = output_of($program, '--version') =~ /(\S+)\s*$/
  or die "help_to_man: $program --version printed no version\n";

my $column = 0;
for (@help) {
  $column = length($1) if /^( +)\S/ && length($1) > $column;
}
die "help_to_man: $program --help shows no option column\n" if $column <= 4;

# Items in the order of --help: [kind, name, description].
my @items;
for my $line (@help) {
  next if $line eq 'Usage:' || $line eq '';
  if ($line =~ /^ {$column}(\S.*)$/) {
    die "help_to_man: continuation without an item: $line\n" unless @items;
    $items[-1][2] .= ($items[-1][2] eq '' ? '' : ' ') . $1;
  } elsif ($line =~ /^ {4}(-.*)$/) {
    my $name = substr($line, 4, $column - 4);
    my $text = length($line) > $column ? substr($line, $column) : '';
    $name =~ s/\s+$//;
    push @items, ['option', $name, $text];
  } elsif ($line =~ /^ {2}(\S.*)$/) {
    my $command = $1;
    my ($synopsis, $text) =
        $command =~ /^(.*?\S) {2,}(\S.*)$/ ? ($1, $2)
      : $command =~ /^(.*?\.\.\.) (\S.*)$/ ? ($1, $2)
      : ($command, '');
    push @items, ['command', $synopsis, $text];
  } elsif ($line =~ /^(\S.*):$/) {
    push @items, ['heading', $1, ''];
  } elsif ($line =~ /^\S/) {
    if (@items && $items[-1][0] eq 'paragraph') {
      $items[-1][2] .= " $line";
    } else {
      push @items, ['paragraph', '', $line];
    }
  } else {
    die "help_to_man: unexpected line in --help: '$line'\n";
  }
}
my @commands = grep { $_->[0] eq 'command' } @items;
die "help_to_man: $program --help names no command\n" unless @commands;

my $synopsis = join "\n", '.nf',
  (map { my ($prog, $rest) = $_->[1] =~ /^(\S+)\s*(.*)$/;
         '\fB' . roff($prog) . '\fR ' . roff($rest) } @commands),
  '.fi';

# An option under a command is indented beneath it; after a heading it
# stands at the section's own level.
my @body;
my $under_command = 0;
for my $item (@items) {
  my ($kind, $name, $text) = @$item;
  if ($kind eq 'option') {
    if ($under_command == 1) {
      push @body, '.RS';
      $under_command = 2;
    }
    push @body, '.TP', '.B ' . roff($name), roff($text);
    next;
  }
  push @body, '.RE' if $under_command == 2;
  $under_command = 0;
  if ($kind eq 'command') {
    push @body, '.TP', '.B ' . roff($name), $text eq '' ? () : roff($text);
    $under_command = 1;
  } elsif ($kind eq 'heading') {
    push @body, '.SS ' . roff($name);
  } else {
    push @body, '.PP', roff($text);
  }
}
push @body, '.RE' if $under_command == 2;
my $commands = join "\n", @body;

open(my $in, '<', $template) or die "help_to_man: cannot read $template: $!\n";
open(my $out, '>', $page) or die "help_to_man: cannot write $page: $!\n";
my %seen;
while (my $line = <$in>) {
  if ($line =~ /^\@(SYNOPSIS|COMMANDS)\@$/) {
    $seen{$1} = 1;
    print $out $1 eq 'SYNOPSIS' ? $synopsis : $commands, "\n";
    next;
  }
  $line =~ s/\@VERSION\@/roff($version)/ge;
  $line =~ s/\@DATE\@/$date/g;
  print $out $line;
}
close($out) or die "help_to_man: cannot write $page: $!\n";
for (qw(SYNOPSIS COMMANDS)) {
  next if $seen{$_};
  unlink $page;
  die "help_to_man: $template has no \@$_\@ line\n";
}
