# frozen_string_literal: true
require "set"
module Shapes
  class Circle < Shape
    attr_reader :radius
    def initialize(radius = 1.0)
      @radius = radius
      @@count ||= 0
    end
    def area = Math::PI * radius**2
    def to_s
      "Circle(#{radius}) %s" % [self.class]
    end
  end
end
text = <<~HEREDOC
  Hello #{name}
  bye
HEREDOC
[1, 2, 3].map { |n| n * 2 }.select(&:even?)
puts /ab+c/i.match?("abbc") ? :yes : :no
